// The licence texts the licences dialog names ship beside the program, for what it really uses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string licenses_text() {
  const auto path = std::filesystem::path(ORVL_TEST_BINARY).parent_path() / "THIRD_PARTY_LICENSES.txt";
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST(LicensesFile, HoldsTheTextOfEveryCodecAndWindowLibrary) {
  const std::string text = licenses_text();
  ASSERT_FALSE(text.empty()) << "THIRD_PARTY_LICENSES.txt missing beside the program";
  // A section header is the package name at the start of its own line.
  for (const char* package : {"libflac", "libogg", "libvorbis", "libopus0", "libopusfile", "libopusenc",
                              "libmpg123", "libsndfile", "libsodium", "libpulse", "libsdl2", "libcairo2",
                              "libpango-1.0", "libglib2.0", "libc6"}) {
    EXPECT_NE(text.find(std::string("\n") + package), std::string::npos) << package;
  }
  // The texts themselves, not only the names.
  EXPECT_NE(text.find("Redistribution and use in source and binary forms"), std::string::npos);
  EXPECT_NE(text.find("GNU Lesser General Public"), std::string::npos);
}

}  // namespace
