#pragma once

// Messages of the errors that the toolkit's components raise. The GUI shows what() as it
// stands, so these are the user-visible texts.

namespace tamberlo::toolkit {

// A sample count that the component's radix test refuses (or that no array can hold).
inline constexpr const char* kMsgNotRadixPower = "サンプル数が基数の累乗ではありません";
// An index outside an indexed reader's valid range.
inline constexpr const char* kMsgOutOfRange = "配列の範囲を越えました";
// Reading from an empty queue whose ZeroQueueWait is 0 or less.
inline constexpr const char* kMsgListIndex = "リストのインデックスが範囲を越えています (0)";

}  // namespace tamberlo::toolkit
