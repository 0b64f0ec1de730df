// Reading variables of a store as text, for comparisons in the tests.
#pragma once

#include <string>

#include "ConfHolder.h"

namespace kxtest {

// A variable's value as text: numbers in decimal, Yes/No, list items joined by "|".
std::string RenderVariable(const ConfHolder& store, const std::string& name);

}  // namespace kxtest
