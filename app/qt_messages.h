// Qt's own messages in the programs: all of them, but for the one a normal run prints.
#pragma once

#include <QtGlobal>
#include <cstring>

namespace tam {

// Without XDG_RUNTIME_DIR (a shell under su, a CI job) QStandardPaths warns on every start, though
// the programs keep nothing there: that warning is dropped, every other message goes on.
inline void quietQtStartMessages() {
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtWarningMsg && text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
            return;
        if (previous) previous(type, context, text);
        else qt_message_output(type, context, text);
    });
}

}  // namespace tam
