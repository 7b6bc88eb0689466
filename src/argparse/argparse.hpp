// A small declarative command-line layer: derive from argparse::Args, declare each
// argument in a member initialiser, bind it to a typed member, then call parse.
#pragma once

#include "argparse/args.hpp"
#include "argparse/convert.hpp"
#include "argparse/entry.hpp"
