#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "argparse/args.hpp"
#include "argparse/entry.hpp"

namespace argparse {

namespace {
constexpr int kEntryErrorStatus = 255;
}

void Entry::finalize() {
  set_by_user = false;
  if (default_value) {
    // A typed default records no error: it either copies the value or reads its text.
    value = default_text.value_or("");
    bound_converter().apply_default(default_value, *value);
  } else if (default_text) {
    convert(*default_text);
  } else {
    error = "Argument missing: " + display_keys() + " (" + help + ")";
  }
}

void Args::validate(const bool& raise_on_error) const {
  for (const auto& entry : entries) {
    if (entry->error.empty()) continue;
    if (raise_on_error) throw std::runtime_error(entry->error);
    std::cerr << entry->error << '\n' << std::flush;
    std::exit(kEntryErrorStatus);
  }
}

}  // namespace argparse
