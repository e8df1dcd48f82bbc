/*
 * Runs a callable and checks the exact class and text of the exception that comes out of it.
 */
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <string>
#include <typeindex>
#include <typeinfo>

namespace test_support {

// Fails unless `action` throws exactly `type` with `message`.
inline void expect_error(const std::function<void()>& action, std::type_index type,
                         const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    // typeid on the reference gives the class actually thrown, so a derived exception does not
    // pass for its base.
    EXPECT_EQ(std::type_index(typeid(e)), type) << "what(): " << e.what();
    EXPECT_EQ(e.what(), message);
  }
}

}  // namespace test_support
