#include "gui/Guard.h"

#include <QString>
#include <stdexcept>

void ShowCurrentException() noexcept {
    try {
        try {
            throw;
        } catch (const std::bad_alloc&) {
            MessageDlg(QStringLiteral("メモリが不足しています"), TMsgDlgType::mtError, mbOK);
        } catch (const std::exception& e) {
            MessageDlg(QString::fromUtf8(e.what()), TMsgDlgType::mtError, mbOK);
        } catch (...) {
            MessageDlg(QStringLiteral("不明なエラーが発生しました"), TMsgDlgType::mtError, mbOK);
        }
    } catch (...) {
        // Showing the message failed as well; nothing more can be done here.
    }
}
