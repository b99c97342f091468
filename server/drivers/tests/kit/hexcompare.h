#pragma once
// Comparing byte frames with hex text in tests. Expected text may be written in either
// case with or without spaces ("FF 01 00 02 3F 00 42", "ff0100023f0042"); failures show
// both frames and the first byte that differs.
//
//   EXPECT_TRUE(BytesAre(frame, "ff 01 00 02 3f 00 42"));
//   EXPECT_TRUE(FramesAre(connection.Frames(), {"ff 01 00 02 3f 00 42", "ff 01 00 00 00 00 01"}));

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

// The canonical form of hex text ("ff 01 00"); text that is not hex fails the test and
// gives "<bad hex: ...>".
std::string NormalHex(std::string_view hex);

::testing::AssertionResult BytesAre(const std::vector<std::uint8_t>& actual, std::string_view expectedHex);
// `actual` holds hex texts in any of the accepted forms (RecordingConnection::Frames()).
::testing::AssertionResult FramesAre(const std::vector<std::string>& actual,
                                     std::initializer_list<std::string_view> expected);
::testing::AssertionResult FramesAre(const std::vector<std::string>& actual,
                                     const std::vector<std::string>& expected);
