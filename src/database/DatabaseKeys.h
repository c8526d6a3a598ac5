#pragma once

#include <QString>

// The passwords of the store's encrypted containers, in one place: the rule database's and the
// lists' (bundle, certificates, live). The rule database's is built from its pieces when it is
// needed and never kept whole.
class DatabaseKeys {
public:
    static QString ruleDatabase();
    static QString lists();

    // The pieces of the rule database's password.
    static QString rulePartOne();
    static QString rulePartTwo();
    static QString ruleStem();
};
