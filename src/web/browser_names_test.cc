#include "web/browser_names.h"

#include <gtest/gtest.h>

#include "front/names.h"

namespace qv {
namespace {

TEST(BrowserNames, TheNearestNameTheConsoleTakes) {
  const struct {
    const char* given;
    const char* name;
  } cases[] = {
      {"photo.bmp", "photo.bmp"},
      {"a.bmp.old", "a.bmp.old"},  // the console takes it as it is
      {"Café Photo.BMP", "Caf_ Photo.bmp"},
      {"日本.bmp", "__.bmp"},
      {"tab\there.bmp", "tab_here.bmp"},
      {"photo.png", "photo.bmp"},
      {"photo", "photo.bmp"},
      {"archive.tar.gz", "archive.tar.bmp"},
      {".bmp", "_.bmp.bmp"},
      {".hidden", ".hidden.bmp"},
      {"C:\\Users\\ann\\pic.bmp", "pic.bmp"},
      {"folder/pic.bmp", "pic.bmp"},
      {"x.BMP", "x.bmp"},
      {"", "_.bmp"},
  };
  for (const auto& c : cases) {
    const std::string name = consoleBitmapName(c.given, 250);
    EXPECT_EQ(name, c.name) << c.given;
    EXPECT_TRUE(isBitmapName(name.c_str())) << c.given;
  }
}

TEST(BrowserNames, ALongNameIsCutInItsStem) {
  const std::string stem(300, 'a');
  for (const std::string& given : {stem + ".bmp", stem + ".BMP", stem}) {
    const std::string name = consoleBitmapName(given, 250);
    EXPECT_EQ(name, std::string(246, 'a') + ".bmp");
  }
  const std::string fits = std::string(246, 'b') + ".bmp";
  EXPECT_EQ(consoleBitmapName(fits, 250), fits);
  EXPECT_EQ(consoleBitmapName(fits + "x", 250), std::string(246, 'b') + ".bmp");
}

}  // namespace
}  // namespace qv
