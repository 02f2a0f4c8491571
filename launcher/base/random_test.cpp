/*
 * Draws a thousand names from uniqueName and checks that each is the prefix followed by 32
 * lower-case hexadecimal digits not drawn before.
 */
#include "base/random.h"

#include <gtest/gtest.h>

#include <set>

namespace lumo {

TEST(Random, UniqueNamesKeepTheirPrefixAndNeverRepeat) {
  const std::string prefix = "C:\\Данные\\update.json.tmp";
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    auto name = uniqueName(prefix);
    ASSERT_TRUE(name.ok()) << name.error().message();
    ASSERT_EQ(name->rfind(prefix, 0), 0u) << *name;
    const std::string digits = name->substr(prefix.size());
    EXPECT_EQ(digits.size(), 32u) << *name;
    EXPECT_EQ(digits.find_first_not_of("0123456789abcdef"), std::string::npos) << *name;
    // The digits carry 128 random bits, so a repeat within 1000 draws would point to the
    // generator, not to chance.
    EXPECT_TRUE(seen.insert(digits).second) << "repeated: " << *name;
  }
}

}  // namespace lumo
