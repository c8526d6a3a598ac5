#pragma once

#include <QString>

// The system log: syslog(3), which journald or a syslog daemon keeps where one runs. Lines name
// the program ("quorvex"); nothing is shown to the user.
class SystemLog {
public:
    static void write(const QString& line);
};
