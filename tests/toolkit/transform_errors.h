// The messages the transform components raise, and a way to catch one as text.
#pragma once

#include <stdexcept>
#include <string>

inline const std::string kRadixMsg = "サンプル数が基数の累乗ではありません";
inline const std::string kRangeMsg = "配列の範囲を越えました";

// The message of the std::runtime_error that `f` throws, or "" when it throws none.
template <typename F>
std::string ErrorOf(F&& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}
