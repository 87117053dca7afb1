#include "gui/Guard.h"

#include <stdexcept>

QString CurrentExceptionText() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return QStringLiteral("メモリが不足しています");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("不明なエラーが発生しました");
    }
}

void ShowCurrentException() noexcept {
    try {
        MessageDlg(CurrentExceptionText(), TMsgDlgType::mtError, mbOK);
    } catch (...) {
        // Showing the message failed as well; nothing more can be done here.
    }
}
