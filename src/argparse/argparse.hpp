// A small declarative command-line layer: derive from argparse::Args, declare each
// argument in a member initialiser, bind it to a typed member, then call parse once.
//
// Output: help goes to std::cout, and notices of undeclared keys and entry errors go to
// std::cerr, through whatever buffers those streams have; after help, parse checks that it
// reached standard output. The standard buffers give up with a write error on a
// non-blocking descriptor that is momentarily full, or on a write cut short by a signal:
// a program whose output may be such a descriptor gives both streams buffers that write
// whole and wait (the babytalk program does) before it parses.
//
// Threads: the library keeps no state outside its objects. An option set (Args), its
// entries and their converters have no locking: each may be used by one thread at a time,
// whether it declares, binds, parses or reads; separate option sets may be used on
// separate threads at once. Once parse has returned, any number of threads may read the
// bound values while none changes them. text_to_bool and split_keys may be called from
// any thread. On help, and on an entry error without raise_on_error, parse ends the whole
// process with std::exit, which runs static destructors under any other running thread:
// parse before other threads start. Its lines on std::cout and std::cerr may interleave
// with other threads' output.
#pragma once

#include "argparse/args.hpp"
#include "argparse/convert.hpp"
#include "argparse/entry.hpp"
