// Checks in the "WCHECK(condition, what)" form for the Windows device programs written in it
// (paths_main.cpp), on top of the test kit's check log (winetest::Log()): a failure is a FAIL line
// of the scenario it belongs to, and Finish gives the program's exit status. New programs use
// GoogleTest instead.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <type_traits>

#include "wine_support.h"

namespace winetest {

// The scenario the following failures belong to.
void Scenario(const std::string& name);
// Counts a failure at file:line into the check log.
void Fail(const char* file, int line, const std::string& what);
// Prints the tally; the program's exit status (0 when nothing failed).
int Finish(const char* program);

// The parts written one after another, for failure lines (GCC 12 warns falsely about some chains
// of string concatenation).
template <typename... T>
std::string Cat(const T&... parts) {
  std::ostringstream out;
  (out << ... << parts);
  return out.str();
}

std::string Show(int32_t value);
std::string Show(uint32_t value);
std::string Show(const std::string& text);
std::string Show(const Lines& lines);

template <typename A, typename E>
bool CheckEqual(const A& actual, const E& expected, const char* file, int line,
                const std::string& context) {
  if (actual == expected)
    return true;
  Fail(file, line, context + ": got " + Show(actual) + ", want " + Show(expected));
  return false;
}

}  // namespace winetest

// NOLINTBEGIN(cppcoreguidelines-macro-usage): the file and line of the check
#define WCHECK(cond, context) \
  ((cond) ? true : (::winetest::Fail(__FILE__, __LINE__, std::string(context) + ": " #cond), false))
#define WCHECK_EQ(actual, expected, context) \
  ::winetest::CheckEqual((actual), (expected), __FILE__, __LINE__, (context))
// NOLINTEND(cppcoreguidelines-macro-usage)
