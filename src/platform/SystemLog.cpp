#include "platform/SystemLog.h"

#include "base/PathText.h"

#include <syslog.h>

void SystemLog::write(const QString& line)
{
    // A name can hold any byte: control characters are escaped so one line stays one line.
    const QByteArray text = PathText::forText(line).toUtf8();
    ::openlog("quorvex", LOG_PID, LOG_USER);
    ::syslog(LOG_NOTICE, "%s", text.constData());
}
