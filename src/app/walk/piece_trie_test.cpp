#include "src/app/walk/piece_trie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace vorq::app {
namespace {

// The pieces that head + tail ends with, as the trie reports them.
std::set<std::string> Found(const std::vector<std::string>& pieces, std::string_view head, std::string_view tail) {
  std::vector<std::string> reversed;
  for (const std::string& piece : pieces) reversed.emplace_back(piece.rbegin(), piece.rend());
  std::sort(reversed.begin(), reversed.end());
  const std::vector<std::string_view> views(reversed.begin(), reversed.end());
  const PieceTrie trie(views);
  std::set<std::string> found;
  trie.ForEachSuffix(head, tail, [&](uint32_t i) {
    EXPECT_TRUE(found.emplace(reversed[i].rbegin(), reversed[i].rend()).second) << "reported twice";
  });
  return found;
}

TEST(PieceTrie, SuffixesAcrossTheTwoParts) {
  // "google/chrome.exe" ends in a leaf that keeps "google" as its tail; the cases put the
  // line between head and tail after, inside and before that tail.
  const std::vector<std::string> pieces = {"",     "e",        ".exe",      "chrome.exe", "google/chrome.exe",
                                           "/a/b", "x/chrome", "\xff\x80z", "zz.exe"};
  const std::set<std::string> chrome = {"", "e", ".exe", "chrome.exe", "google/chrome.exe"};
  struct Case {
    std::string_view head, tail;
    std::set<std::string> want;
  };
  const Case cases[] = {
      {"", "/opt/google/chrome.exe", chrome},
      {"/opt/", "google/chrome.exe", chrome},
      {"/opt/goo", "gle/chrome.exe", chrome},
      {"/opt/google/", "chrome.exe", chrome},
      {"/opt/google/chrome.e", "xe", chrome},
      {"/opt/google/chrome.exe", "", chrome},
      {"/opt/gooGle/", "chrome.exe", {"", "e", ".exe", "chrome.exe"}},  // bytes compare as they are
      {"oogle/", "chrome.exe", {"", "e", ".exe", "chrome.exe"}},        // shorter than the leaf's tail
      {"", "", {""}},
      {"/a/", "b", {"", "/a/b"}},
      {"/a", "/b", {"", "/a/b"}},
      {"x/", "chrome", {"", "e", "x/chrome"}},
      {"\xff", "\x80z", {"", "\xff\x80z"}},  // any bytes, above 0x7f too
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Found(pieces, c.head, c.tail), c.want) << "[" << c.head << "|" << c.tail << "]";
  }
  EXPECT_EQ(Found({}, "/a/", "b"), std::set<std::string>{});
}

TEST(PieceTrie, NodeWithManyChildren) {
  // Below "x" every odd byte value leads on, below 0x80 and above (labels compare as
  // unsigned bytes); every byte is looked up, so missing labels beside present ones are seen.
  std::vector<std::string> pieces;
  for (int byte = 1; byte < 256; byte += 2) pieces.push_back(std::string(1, static_cast<char>(byte)) + "x");
  pieces.push_back("ab\x81x");  // deeper below one of the children
  for (int byte = 0; byte < 256; ++byte) {
    const std::string text(1, static_cast<char>(byte));
    std::set<std::string> want;
    if (byte % 2 == 1) want.insert(text + "x");
    EXPECT_EQ(Found(pieces, "/" + text, "x"), want) << byte;
  }
  EXPECT_EQ(Found(pieces, "/ab", "\x81x"), (std::set<std::string>{"\x81x", "ab\x81x"}));
  // A piece that ends where the many children begin is found as well as those below it.
  pieces.push_back("x");
  EXPECT_EQ(Found(pieces, "/\x03", "x"), (std::set<std::string>{"x", "\x03x"}));
  EXPECT_EQ(Found(pieces, "/\x02", "x"), (std::set<std::string>{"x"}));
  // Below "y" all 256 byte values lead on: more than a table by byte can number.
  for (int byte = 0; byte < 256; ++byte) pieces.push_back(std::string(1, static_cast<char>(byte)) + "y");
  for (int byte = 0; byte < 256; ++byte) {
    const std::string text(1, static_cast<char>(byte));
    EXPECT_EQ(Found(pieces, "/" + text, "y"), std::set<std::string>{text + "y"}) << byte;
  }
}

}  // namespace
}  // namespace vorq::app
