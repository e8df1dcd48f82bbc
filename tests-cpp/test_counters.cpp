/*
 * Counter records are added to a registry and read back by index, to check their order, their
 * names, how they act without functions and that they own what they hold. A record's count and
 * init take an array and a position and hand the record's own data to the stored function, while
 * the hash function is called directly with a pointer to that data.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tessel/tessel.hpp"

namespace {

using Array = tessel::counters::network::NetworkArray;

// A small data record; the vector makes a shallow copy detectable.
struct Tag {
  int id = 0;
  std::vector<int> values;
};

using Registry = tessel::Counters<Array, Tag>;
using CountFn = tessel::Counter_fun_type<Array, Tag>;
using HashFn = tessel::Hasher_fun_type<Array, Tag>;

TEST(Counters, NewRegistryIsEmpty) {
  const Registry registry;
  EXPECT_EQ(registry.size(), 0u);
  EXPECT_TRUE(registry.get_names().empty());
}

TEST(Counters, RecordsKeepRegistrationOrderAndDuplicateNames) {
  Registry registry;
  const std::vector<std::string> names = {"b", "a", "b", ""};
  for (std::size_t k = 0; k < names.size(); ++k) {
    // The id is the position in the list, which tells the two records named "b" apart.
    registry.add_counter({}, {}, {}, Tag{static_cast<int>(k), {}}, names[k], "d" + names[k]);
  }
  EXPECT_EQ(registry.size(), names.size());
  EXPECT_EQ(registry.get_names(), names);
  for (std::size_t k = 0; k < names.size(); ++k) {
    EXPECT_EQ(registry[k].data.id, static_cast<int>(k));
    EXPECT_EQ(registry[k].description, "d" + names[k]);
  }
}

TEST(Counters, RecordWithoutFunctionsIsAcceptedAndCountsZero) {
  Registry registry;
  registry.add_counter({}, {}, {}, Tag{}, "empty", "");
  ASSERT_EQ(registry.size(), 1u);
  auto& record = registry[0];
  EXPECT_FALSE(record.count_fn);
  EXPECT_FALSE(record.init_fn);
  EXPECT_FALSE(record.hash_fn);
  const Array array(2, 2, {0}, {1});
  // Cell (0, 1) is stored in the array, yet the answer is 0: count and init must cope with a
  // function that is not set.
  EXPECT_EQ(record.count(array, 0, 1), 0.0);
  EXPECT_EQ(record.init(array, 0, 0), 0.0);
}

TEST(Counters, AddCounterCopiesEverythingAndLeavesTheCallersArguments) {
  const CountFn count_fn = [](const Array&, std::size_t i, std::size_t j, Tag& d) {
    // Id, row and column land in separate digits, so id 7 at (1, 2) gives 700 + 10 + 2 = 712, and
    // swapped indices would give 721.
    return d.id * 100.0 + static_cast<double>(i * 10 + j);
  };
  const CountFn init_fn = [](const Array&, std::size_t, std::size_t, Tag& d) {
    return -static_cast<double>(d.values.size());
  };
  const HashFn hash_fn = [](const Array&, Tag* d) {
    return std::vector<double>(d->values.begin(), d->values.end());
  };
  Tag data{7, {1, 2, 3}};
  const std::string name = "a name";
  const std::string description = "a description";

  Registry registry;
  registry.add_counter(count_fn, init_fn, hash_fn, data, name, description);

  // The caller's objects are untouched: nothing was moved out of them.
  const Array array(3, 3, {}, {});
  // A function that had been moved from could be empty, so these checks stop the test before the
  // calls below.
  ASSERT_TRUE(count_fn);
  ASSERT_TRUE(init_fn);
  ASSERT_TRUE(hash_fn);
  EXPECT_EQ(count_fn(array, 1, 2, data), 712.0);
  EXPECT_EQ(init_fn(array, 0, 0, data), -3.0);
  EXPECT_EQ(hash_fn(array, &data), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(data.id, 7);
  EXPECT_EQ(data.values, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(name, "a name");
  EXPECT_EQ(description, "a description");

  // The record holds its own copies, and its functions get its own data.
  data.id = 9;
  data.values.push_back(4);
  auto& record = registry[0];
  EXPECT_EQ(record.data.id, 7);
  EXPECT_EQ(record.data.values, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(record.name, name);
  EXPECT_EQ(record.description, description);
  // The caller's tag now has id 9 and four values. A record that shared it would give 912 here and
  // -4 from init.
  EXPECT_EQ(record.count(array, 1, 2), 712.0);
  EXPECT_EQ(record.init(array, 0, 0), -3.0);
  ASSERT_TRUE(record.hash_fn);
  EXPECT_EQ(record.hash_fn(array, &record.data), (std::vector<double>{1, 2, 3}));
}

}  // namespace
