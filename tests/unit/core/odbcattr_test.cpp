// Attribute texts answered into application buffers.
#include <gtest/gtest.h>

#include <string>

#include "core/objects.h"
#include "core/odbcattr.h"

TEST(CopyOut, TextCutToTheBufferWithItsFullLength) {
  ENVIRONMENT_INFO env;
  std::u16string source(20, u'x');  // 40 bytes
  char16_t buffer[10];
  for (char16_t& ch : buffer) ch = u'#';
  OutputSlot out(buffer);
  // The length goes in as the buffer's size in bytes, 20 for ten code units, and comes back as the
  // size of the whole source, 40.
  uint64_t length = 20;
  copyOutWide(out, source.data(), &length, 40, &env.diag);
  EXPECT_EQ(length, 40u);
  EXPECT_EQ(std::u16string(buffer, 9), std::u16string(9, u'x'));
  EXPECT_EQ(buffer[9], u'\0');
  ASSERT_EQ(env.diag.count(), 1u);
  EXPECT_STREQ(env.diag.records[0]->sqlstate, "01004");

  // No buffer: only the length.
  clearErrors(&env.diag);
  OutputSlot none(nullptr);
  length = 4;
  copyOutWide(none, source.data(), &length, 40, &env.diag);
  EXPECT_EQ(length, 40u);
  EXPECT_EQ(env.diag.count(), 0u);

  // Narrow text ends on a whole character.
  char narrow[5];
  // Five bytes hold four of text and the terminator, so the two-byte character just fits. With
  // four, only its first byte would fit, and it is dropped whole.
  length = 5;
  copyOutNarrow(narrow, "ab\xC3\xA9z", &length, 5, &env.diag);
  EXPECT_STREQ(narrow, "ab\xC3\xA9");
  EXPECT_EQ(length, 5u);
  length = 4;
  copyOutNarrow(narrow, "ab\xC3\xA9z", &length, 5, &env.diag);
  EXPECT_STREQ(narrow, "ab");
  // Each of the two cuts posted a record of its own.
  EXPECT_EQ(env.diag.count(), 2u);
}
