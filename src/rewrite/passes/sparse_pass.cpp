// The live rows of a chain of literal rows, done from one search for all their patterns.
// Tested by: tests/rewrite/sparse_pass_test.cpp, engine_plan_test.cpp, differential_test.cpp.
//
// The text falls apart at bytes that lie in no live pattern: no match spans one, so each
// piece between them is rewritten independently of the others, and a piece where no
// pattern occurs stays as it is. In a piece where patterns occur, the occurrences found
// are replaced where they stand when
//   - no two of them overlap, and
//   - no replacement can meet the pattern of a later row, or, where one can, that pattern
//     does not occur across the replacement put in place, in the text as that row will
//     see it: with the occurrences nearby replaced that belong to rows before it.
// Each row then finds, when its turn comes, exactly the occurrences that were in the text
// at the start: none has been broken, and nothing has made a new one, so running the rows
// one after another gives the same text (by induction on the rows: those before a row
// have replaced exactly their own occurrences, so the text it sees is known). A piece
// that fails either test is rewritten row by row. A pattern that starts where an earlier
// row's pattern starts is not reported; that occurrence overlaps the earlier one, which
// replaces it before its row runs.
#include <algorithm>
#include <cstring>
#include <utility>

#include "rewrite/passes/rule_chain.hpp"
#include "rewrite/plans/dead_rows.hpp"

namespace babytalk {

// Consecutive occurrences in one piece of the text.
struct RuleChain::Cluster {
  const LiteralFinder::Hit* begin;
  const LiteralFinder::Hit* end;
  std::size_t start;
  // Where the occurrence that reaches furthest ends.
  std::size_t stop;
};

FastPath RuleChain::plan_sparse() {
  std::vector<const CompiledRule*> live;
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    if (!dead_[row]) live.push_back(&rows_[row]);
  }
  if (live.empty()) return FastPath::lost("no live row");
  static_assert(LiteralFinder::max_needles == 64, "the reason below gives the limit");
  if (live.size() > LiteralFinder::max_needles) {
    return FastPath::lost("more live rows than one search takes (LiteralFinder::max_needles = 64)");
  }
  std::vector<std::string> patterns;
  for (const CompiledRule* row : live) {
    const auto at = static_cast<std::size_t>(row - rows_.data());
    if (row->shape() != CompiledRule::Shape::literal || !row->fixed_replacement()) {
      return FastPath::lost("a live row is not a literal row with a fixed replacement", at);
    }
    // A deletion joins its neighbours into text that no occurrence was before.
    if (row->fixed_replacement()->empty()) {
      return FastPath::lost("a live row deletes what it matches, joining its neighbours", at);
    }
    patterns.emplace_back(row->literal());
  }
  SparsePlan plan{LiteralFinder(patterns), {}, {}};
  ByteSet in_patterns;
  for (std::size_t k = 0; k < live.size(); ++k) {
    const std::string_view replacement = *live[k]->fixed_replacement();
    SparseRow row{
        patterns[k].size(), replacement, {}, replacement.size() <= 16, 0, {}, false, {}, {}, false};
    if (row.in_block) std::memcpy(row.block.data(), replacement.data(), replacement.size());
    for (std::size_t later = k + 1; later < live.size(); ++later) {
      for (Overlap& overlap : overlaps(patterns[later], replacement)) {
        // At least 1: a one-byte pattern that occurs inside the replacement reaches no
        // byte past it, but still meets it.
        row.reach = std::max({row.reach, patterns[later].size() - 1, std::size_t{1}});
        if (!overlap.before.empty()) {
          row.byte_before[byte_index(overlap.before.back())] = true;
        } else if (!overlap.after.empty()) {
          row.byte_after[byte_index(overlap.after.front())] = true;
        } else {
          row.meets_anywhere = true;
        }
        row.meetings.push_back({later, std::move(overlap.before), std::move(overlap.after)});
      }
    }
    row.shrinks = row.in_block && replacement.size() <= patterns[k].size();
    plan.max_reach = std::max(plan.max_reach, row.reach);
    plan.rows.push_back(std::move(row));
    for (char c : patterns[k]) in_patterns.set(byte_index(c));
  }
  // A later row that meets a replacement writes a replacement of its own there, which
  // rows after it may meet in turn: a row reaches as far as the rows it meets reach from
  // where their patterns can start or end. Taken from the last row back, so that each row
  // it meets has its whole reach already.
  for (std::size_t k = plan.rows.size(); k-- > 0;) {
    SparseRow& row = plan.rows[k];
    for (const Meeting& meeting : row.meetings) {
      row.reach =
          std::max(row.reach, patterns[meeting.later].size() - 1 + plan.rows[meeting.later].reach);
    }
    plan.max_reach = std::max(plan.max_reach, row.reach);
  }
  for (std::size_t b = 0; b < 256; ++b) plan.outside[b] = !in_patterns.test(b);
  sparse_ = std::move(plan);
  return {};
}

namespace {

std::size_t end_of(const LiteralFinder::Hit& hit, std::size_t pattern_size) {
  return hit.at + pattern_size;
}

// Whether the bytes at `at` are `bytes`: a few at most, where a call to memcmp would
// cost more than the loop.
bool holds_at(const char* at, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (at[i] != bytes[i]) return false;
  }
  return true;
}

}  // namespace

// Whether the pattern of a later row would occur across the replacement of a hit with no
// other occurrence within reach, the text around it being as it is.
bool RuleChain::meets_later_row(std::string_view text, const LiteralFinder::Hit& hit,
                                const SparseRow& row) {
  const std::size_t end = end_of(hit, row.pattern_size);
  for (const Meeting& meeting : row.meetings) {
    const std::size_t before = meeting.before.size();
    if (before > hit.at || meeting.after.size() > text.size() - end) continue;
    if (holds_at(text.data() + hit.at - before, meeting.before) &&
        holds_at(text.data() + end, meeting.after)) {
      return true;
    }
  }
  return false;
}

// Whether the occurrences of a cluster can all be replaced where they stand (see above).
bool RuleChain::replaceable_in_place(std::string_view text, const Cluster& cluster) const {
  const SparsePlan& plan = *sparse_;
  for (const LiteralFinder::Hit* hit = cluster.begin; hit != cluster.end; ++hit) {
    const SparseRow& row = plan.rows[hit->needle];
    const std::size_t previous_end =
        hit == cluster.begin ? 0 : end_of(hit[-1], plan.rows[hit[-1].needle].pattern_size);
    if (hit != cluster.begin && previous_end > hit->at) return false;
    if (row.reach == 0) continue;
    const std::size_t end = end_of(*hit, row.pattern_size);
    // Most often no other occurrence lies within reach, and the later rows see the text
    // around the replacement as it is.
    const bool alone = (hit == cluster.begin || previous_end + row.reach <= hit->at) &&
                       (hit + 1 == cluster.end || end + row.reach <= hit[1].at);
    if (alone) {
      if (meets_later_row(text, *hit, row)) return false;
      continue;
    }
    for (const Meeting& meeting : row.meetings) {
      if (meets_around(text, cluster, hit, meeting)) return false;
    }
  }
  return true;
}

// Whether the later row of `meeting` would find its pattern across the replacement of
// `hit`, in the text as it sees it: the occurrences of the cluster that belong to rows
// before it replaced, the others as they are. Occurrences outside the cluster lie out of
// reach, or beyond a byte that no pattern holds.
bool RuleChain::meets_around(std::string_view text, const Cluster& cluster,
                             const LiteralFinder::Hit* hit, const Meeting& meeting) const {
  const SparsePlan& plan = *sparse_;
  const auto replaced_first = [&](const LiteralFinder::Hit& other) {
    return other.needle < meeting.later;
  };
  // The bytes after the replacement, compared as they come.
  std::size_t at = end_of(*hit, plan.rows[hit->needle].pattern_size);
  const LiteralFinder::Hit* next = hit + 1;
  for (std::size_t matched = 0; matched < meeting.after.size();) {
    if (next != cluster.end && at == next->at) {
      const SparseRow& row = plan.rows[next->needle];
      const bool replaced = replaced_first(*next);
      ++next;
      if (replaced) {
        for (std::size_t i = 0; i < row.replacement.size() && matched < meeting.after.size();) {
          if (row.replacement[i++] != meeting.after[matched++]) return false;
        }
        at += row.pattern_size;
        continue;
      }
    }
    if (at == text.size() || text[at++] != meeting.after[matched++]) return false;
  }
  // The bytes before it, from the nearest back.
  at = hit->at;
  const LiteralFinder::Hit* previous = hit;
  for (std::size_t matched = 0; matched < meeting.before.size();) {
    const char expected = meeting.before[meeting.before.size() - 1 - matched];
    if (previous != cluster.begin &&
        at == end_of(previous[-1], plan.rows[previous[-1].needle].pattern_size)) {
      --previous;
      const SparseRow& row = plan.rows[previous->needle];
      if (replaced_first(*previous)) {
        for (std::size_t i = row.replacement.size(); i > 0 && matched < meeting.before.size();) {
          if (row.replacement[--i] != meeting.before[meeting.before.size() - 1 - matched++]) {
            return false;
          }
        }
        at = previous->at;
        continue;
      }
    }
    if (at == 0 || text[--at] != expected) return false;
    ++matched;
  }
  return true;
}

namespace {

// What the sparse pass keeps for the next text on its thread: the hits, and the buffers of
// the pieces it rewrites row by row.
struct SparseBuffers {
  std::vector<LiteralFinder::Hit> found;
  std::string first;
  std::string second;
};

SparseBuffers& thread_buffers() {
  thread_local SparseBuffers buffers;
  return buffers;
}

}  // namespace

std::size_t RuleChain::thread_buffer_bytes() {
  const SparseBuffers& buffers = thread_buffers();
  return buffers.found.capacity() * sizeof(LiteralFinder::Hit) + buffers.first.capacity() +
         buffers.second.capacity();
}

void RuleChain::release_thread_buffers() {
  // Swapped out: a string assigned an empty one keeps its room.
  SparseBuffers none;
  std::swap(thread_buffers(), none);
}

std::string_view RuleChain::run_sparse(std::string_view text, ScratchPair scratch) const {
  const SparsePlan& plan = *sparse_;
  // The hits are held a bounded number at a time, so that memory stays bounded on a long
  // text; the buffer is kept across texts. They are found `searched_at_once` or more per
  // search, up to `most_hits_held` held.
  constexpr std::size_t most_hits_held = 4096;
  constexpr std::size_t searched_at_once = 64;
  SparseBuffers& buffers = thread_buffers();
  std::vector<LiteralFinder::Hit>& found = buffers.found;
  std::size_t held = 0;
  std::size_t from = 0;
  bool exhausted = false;
  // The first holds are small, so that a text where the pass does not pay is found out
  // early (see dense_after below).
  std::size_t limit = 4 * searched_at_once;
  const auto fill = [&] {
    while (!exhausted) {
      if (held + searched_at_once > limit) break;
      // As many as there is room for in one search, which then sets up once.
      const std::size_t wanted = limit - held;
      // Grown only as texts need it, up to most_hits_held.
      if (limit > found.size()) found.resize(std::max(limit, 2 * found.size()));
      const std::size_t count = plan.finder.find_all(text, from, found.data() + held, wanted);
      held += count;
      if (count < wanted) {
        exhausted = true;
      } else {
        from = found[held - 1].at + 1;
      }
    }
  };
  fill();
  if (held == 0) return text;

  std::string& out = scratch.other_than(text);
  std::size_t size = 0;
  std::size_t copied = 0;
  // Room for `more` bytes and the padding after what is written so far.
  const auto room = [&](std::size_t more) {
    if (out.size() < size + more + padding) grow_buffer(out, size + more + padding);
    return out.data() + size;
  };
  const auto copy_text_to = [&](std::size_t to) {
    copy_gap(room(to - copied), text.data() + copied, to - copied);
    size += to - copied;
    copied = to;
  };
  const auto outside = [&](std::size_t at) { return plan.outside[byte_index(text[at])]; };
  // Whether a byte of text[stop, at) is outside every pattern, so that what lies on
  // either side is rewritten independently.
  const auto separated = [&](std::size_t stop, std::size_t at) {
    for (; stop < at; ++stop) {
      if (outside(stop)) return true;
    }
    return false;
  };
  const auto replace_in_place = [&](const Cluster& cluster) {
    for (const LiteralFinder::Hit* hit = cluster.begin; hit != cluster.end; ++hit) {
      const SparseRow& row = plan.rows[hit->needle];
      copy_text_to(hit->at);
      char* to = room(row.block.size() + row.replacement.size());
      std::memcpy(to, row.in_block ? row.block.data() : row.replacement.data(),
                  row.in_block ? row.block.size() : row.replacement.size());
      size += row.replacement.size();
      copied = hit->at + row.pattern_size;
    }
  };
  // Rewrites text[copied, end) row by row and appends it.
  const auto rewrite_rows_to = [&](std::size_t end) {
    const std::string_view part = padded_copy(text.substr(copied, end - copied), buffers.first);
    const std::string_view rewritten = run_rows(part, {buffers.first, buffers.second});
    std::memcpy(room(rewritten.size()), rewritten.data(), rewritten.size());
    size += rewritten.size();
    copied = end;
  };
  // Pieces that went row by row: where they are many, as in text dense in the patterns,
  // each costs more than the rest of the text done row by row in one go.
  std::size_t by_rows = 0;
  // The piece of a cluster, row by row, from `copied` at the earliest (what came before
  // it is done and cannot take part in a match with it); returns where the piece ends.
  const auto rewrite_piece = [&](const Cluster& cluster) {
    std::size_t piece_start = cluster.start;
    while (piece_start > copied && !outside(piece_start - 1)) --piece_start;
    std::size_t piece_end = cluster.stop;
    while (piece_end < text.size() && !outside(piece_end)) ++piece_end;
    copy_text_to(piece_start);
    rewrite_rows_to(piece_end);
    ++by_rows;
    return piece_end;
  };
  // At least this many such pieces, one in so many bytes or more.
  constexpr std::size_t dense_after = 16;
  constexpr std::size_t dense_spacing = 128;

  // Whether a later row's pattern may occur across the replacement of hit, by the byte
  // just before it or, for patterns that start in the replacement, just after it.
  const auto might_meet = [&](const LiteralFinder::Hit& hit, std::size_t end,
                              const SparseRow& row) {
    return row.meets_anywhere || (hit.at > 0 && row.byte_before[byte_index(text[hit.at - 1])]) ||
           (end < text.size() && row.byte_after[byte_index(text[end])]);
  };
  // Replaces hits from next on, one by one, while each stands alone: the next hit starts
  // past its end and out of reach of both rows, and no later row's pattern occurs across
  // its replacement. Most hits are such, and need none of the cluster's tests. Only hits
  // whose replacements are no longer than their patterns are taken, so that room for the
  // rest of the text holds whatever this writes. What came before a hit is out of its
  // reach too: the hit before it, replaced here, left it out of reach, and a cluster or a
  // piece done before it ended out of reach or at a byte that no pattern holds, which no
  // meeting can span.
  // Whether a held hit from `from` on reaches back to `stop` or before: a later row's
  // pattern that its replacement makes could then span what lies there, however far the
  // hits between reach. Past the hold, the hits are not known yet: they might.
  const auto reached_back = [&](const LiteralFinder::Hit* from, const LiteralFinder::Hit* last,
                                std::size_t stop) {
    for (const LiteralFinder::Hit* later = from; later != last; ++later) {
      if (later->at >= stop + plan.max_reach) return false;
      if (later->at < stop + plan.rows[later->needle].reach) return true;
    }
    return !exhausted;
  };
  const auto replace_lone_hits = [&](const LiteralFinder::Hit* next,
                                     const LiteralFinder::Hit* last) {
    if (last - next < 2) return next;
    char* const begin = room(text.size() - copied + short_gap);
    char* to = begin;
    // In locals: a store through `to`, a char pointer, might change the plan or `copied`
    // for all the compiler knows, which would then be read again after each.
    const SparseRow* const rows = plan.rows.data();
    const std::size_t max_reach = plan.max_reach;
    const char* const data = text.data();
    std::size_t gap_start = copied;
    for (; next + 1 != last; ++next) {
      const SparseRow& row = rows[next->needle];
      const std::size_t end = end_of(*next, row.pattern_size);
      if (!row.shrinks) break;
      // Most often the next hit lies past every reach, and so do those after it.
      if (next[1].at < end + max_reach || next + 2 == last) {
        const std::size_t reach = std::max(row.reach, rows[next[1].needle].reach);
        if (next[1].at < end + reach || reached_back(next + 2, last, end)) break;
      }
      if (row.reach != 0 && might_meet(*next, end, row) && meets_later_row(text, *next, row)) {
        break;
      }
      copy_gap(to, data + gap_start, next->at - gap_start);
      to += next->at - gap_start;
      std::memcpy(to, row.block.data(), row.block.size());
      to += row.replacement.size();
      gap_start = end;
    }
    copied = gap_start;
    size += static_cast<std::size_t>(to - begin);
    return next;
  };

  for (;;) {
    const LiteralFinder::Hit* const last = found.data() + held;
    const LiteralFinder::Hit* next = found.data();
    while (next != last) {
      next = replace_lone_hits(next, last);
      Cluster cluster{next, next + 1, next->at,
                      end_of(*next, plan.rows[next->needle].pattern_size)};
      // The cluster takes the next occurrence when it overlaps one of the cluster's, or
      // when, in the same piece, it lies within the reach of one whose replacement can
      // meet a later row, or has such a replacement and one lies within its reach.
      // Occurrences that do not overlap, of rows whose replacements meet no later row,
      // need no closer look.
      std::size_t reach_end = cluster.stop + plan.rows[next->needle].reach;
      bool plain = reach_end == cluster.stop;
      for (; cluster.end != last; ++cluster.end) {
        const SparseRow& row = plan.rows[cluster.end->needle];
        const std::size_t at = cluster.end->at;
        if (at >= cluster.stop && ((at >= reach_end && at >= cluster.stop + row.reach &&
                                    !reached_back(cluster.end + 1, last, cluster.stop)) ||
                                   separated(cluster.stop, at))) {
          break;
        }
        plain = false;
        const std::size_t end = end_of(*cluster.end, row.pattern_size);
        cluster.stop = std::max(cluster.stop, end);
        reach_end = std::max(reach_end, end + row.reach);
      }
      // The last cluster of a full hold may go on past it.
      if (cluster.end == last && !exhausted) {
        if (next == found.data()) {
          // One cluster fills the whole hold: its piece goes row by row, and the search
          // goes on after it.
          from = std::max(from, rewrite_piece(cluster));
          next = last;
        }
        break;
      }
      next = cluster.end;
      if (plain || replaceable_in_place(text, cluster)) {
        replace_in_place(cluster);
        continue;
      }
      // Occurrences further on in the piece are rewritten with it.
      const std::size_t piece_end = rewrite_piece(cluster);
      while (next != last && next->at < piece_end) ++next;
      if (next == last) from = std::max(from, piece_end);
      // The piece ended at a byte outside every pattern, or at the end: what follows is
      // rewritten independently of what came before.
      if (by_rows >= dense_after && by_rows * dense_spacing > copied) {
        rewrite_rows_to(text.size());
        return {out.data(), size};
      }
    }
    if (exhausted) break;
    held = static_cast<std::size_t>(std::copy(next, last, found.data()) - found.data());
    limit = std::min(most_hits_held, 2 * limit);
    fill();
  }
  copy_text_to(text.size());
  return {out.data(), size};
}

}  // namespace babytalk
