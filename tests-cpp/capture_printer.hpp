#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "tessel/printer.hpp"

namespace test_support {

inline std::string& captured_output() {
  static std::string output;
  return output;
}

// A tessel printer that appends the formatted text to captured_output().
inline void capture_printer(const char* fmt, std::va_list args) {
  std::va_list sizing;
  va_copy(sizing, args);
  const int length = std::vsnprintf(nullptr, 0, fmt, sizing);
  va_end(sizing);
  if (length <= 0) {
    return;
  }
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), fmt, args);
  text.resize(static_cast<std::size_t>(length));
  captured_output() += text;
}

// Captures everything tessel prints during a test, then puts the discard
// printer back so no other test writes into the buffer.
class CapturedOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    captured_output().clear();
    tessel::set_printer(capture_printer);
  }

  void TearDown() override { tessel::set_printer(tessel::discard_printer); }

  static const std::string& output() { return captured_output(); }
};

}  // namespace test_support
