#include "base/texts.h"
#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(wide_text, grows_to_the_next_multiple_of_eight_above_the_need) {
  EXPECT_EQ(grown_capacity(5), 8u);
  EXPECT_EQ(grown_capacity(8), 16u);
  EXPECT_EQ(grown_capacity(43), 48u);

  wide_text text;
  text.assign(L"abcdef");
  EXPECT_EQ(text.capacity(), 8u);
  const wchar_t* storage = text.text();
  text.append(L"g");
  EXPECT_EQ(text.capacity(), 8u);
  EXPECT_EQ(text.text(), storage);
  text.append(L"h");
  EXPECT_EQ(text.capacity(), 16u);
  EXPECT_STREQ(text.text(), L"abcdefgh");
  EXPECT_EQ(text.length(), 8u);

  wide_text seven;
  seven.assign(L"abcdefg");
  EXPECT_EQ(seven.capacity(), 16u);
}

TEST(wide_text, a_page_built_piece_by_piece_moves_a_bounded_number_of_times) {
  wide_text page;
  int moves = 0;
  const wchar_t* storage = nullptr;
  for (int i = 0; i < 20000; ++i) {
    page.append(L"ab");
    if (page.text() != storage) {
      storage = page.text();
      ++moves;
    }
  }
  EXPECT_EQ(page.length(), 40000u);
  EXPECT_LE(moves, 14) << "the storage must grow geometrically, not 8 units at a time";
  EXPECT_EQ(page.capacity() % 8, 0u);
}

TEST(wide_text, empty_texts_have_no_storage_and_read_as_empty) {
  wide_text text;
  EXPECT_STREQ(text.text(), L"");
  text.assign(L"name");
  text.assign(L"");
  EXPECT_FALSE(text.has_storage());
  EXPECT_STREQ(text.text(), L"");

  text.assign(L"name");
  text.load_string(GetModuleHandleW(nullptr), 40003);
  EXPECT_FALSE(text.has_storage());
  EXPECT_EQ(text.length(), 0u);
  EXPECT_STREQ(text.text(), L"");

  wide_text appended;
  appended.append(L"");
  EXPECT_FALSE(appended.has_storage());
  appended.append(L"ab");
  appended.append(L"");
  EXPECT_STREQ(appended.text(), L"ab");
}

TEST(wide_text, assign_reuses_storage_only_while_it_holds_the_terminator) {
  wide_text text;
  text.assign(L"abcdefghijkl");
  ASSERT_EQ(text.capacity(), 16u);
  const wchar_t* storage = text.text();
  text.assign(L"xyz");
  EXPECT_EQ(text.text(), storage);
  EXPECT_STREQ(text.text(), L"xyz");
  EXPECT_EQ(text.length(), 3u);
  text.assign(L"0123456789abcdef");
  EXPECT_EQ(text.capacity(), 24u);
  EXPECT_STREQ(text.text(), L"0123456789abcdef");
}

TEST(wide_text, copies_are_independent) {
  wide_text original;
  original.assign(L"Speakers");
  wide_text copy(original);
  EXPECT_STREQ(copy.text(), L"Speakers");
  EXPECT_NE(copy.text(), original.text());
  EXPECT_EQ(copy.length(), original.length());
  original.assign(L"Other");
  EXPECT_STREQ(copy.text(), L"Speakers");

  wide_text empty;
  copy = empty;
  EXPECT_FALSE(copy.has_storage());
  EXPECT_STREQ(copy.text(), L"");
}

TEST(wide_text, reserve_keeps_the_text) {
  wide_text text;
  text.assign(L"abc");
  text.reserve(100);
  EXPECT_EQ(text.capacity(), 104u);
  EXPECT_STREQ(text.text(), L"abc");
  text.reserve(0);
  EXPECT_FALSE(text.has_storage());
}

TEST(narrow_text, reserve_keeps_the_bytes) {
  narrow_text text;
  text.reserve(3);
  EXPECT_EQ(text.capacity(), 8u);
  memcpy(text.data(), "ab", 3);
  text.reserve(20);
  EXPECT_EQ(text.capacity(), 24u);
  EXPECT_STREQ(text.text(), "ab");
  text.reserve(0);
  EXPECT_STREQ(text.text(), "");
}

// Whether the unit right after a block lies in an inaccessible page.
bool faults_past(const void* end) {
  MEMORY_BASIC_INFORMATION info = {};
  return VirtualQuery(end, &info, sizeof info) == sizeof info && info.State == MEM_COMMIT &&
         info.Protect == PAGE_NOACCESS;
}

TEST(text_storage, every_block_ends_at_an_inaccessible_page) {
  wide_text wide;
  narrow_text narrow;
  for (const uint64_t n : {1u, 7u, 8u, 9u, 100u, 5000u}) {
    wide.reserve(n);
    EXPECT_TRUE(faults_past(wide.text() + wide.capacity())) << n;
    EXPECT_FALSE(faults_past(wide.text() + wide.capacity() - 1)) << n;
    narrow.reserve(n);
    EXPECT_TRUE(faults_past(narrow.text() + narrow.capacity())) << n;
    EXPECT_FALSE(faults_past(narrow.text() + narrow.capacity() - 1)) << n;
  }
  const wide_text copy(wide);
  EXPECT_TRUE(faults_past(copy.text() + copy.capacity()));
}

TEST(wide_text, string_table_texts_load_with_each_double_percent_as_one) {
  const HINSTANCE module = GetModuleHandleW(nullptr);
  wchar_t raw[1024] = {};
  ASSERT_GT(LoadStringW(module, IDS_USAGE, raw, 1024), 0);
  std::wstring expected(raw);
  for (size_t at = expected.find(L"%%"); at != std::wstring::npos; at = expected.find(L"%%", at))
    expected.erase(at++, 1);
  ASSERT_NE(expected, raw) << "the usage text holds \"%%\"";
  wide_text usage;
  usage.load_string(module, IDS_USAGE);
  EXPECT_EQ(std::wstring(usage.text()), expected);
  EXPECT_EQ(usage.length(), expected.size());
  EXPECT_NE(expected.find(L"Volume(0-100)%\r\n"), std::wstring::npos);
}

} // namespace
