/*
 * Builds the store's container passwords: the rule database's is joined from letter pieces on each
 * call, while the lists' is returned whole.
 */
#include "database/DatabaseKeys.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// Each index is an offset from 'a', so 0 gives 'a' and 2 gives 'c'. Indexes are taken in order,
// and the list's length is the word's length.
QString lettersAt(std::initializer_list<int> indexes)
{
    QString word;
    for (const int index : indexes) {
        word += QChar(u'a' + index);
    }
    return word;
}

} // namespace

QString DatabaseKeys::rulePartOne()
{
    return lettersAt({16, 21, 23});
}

QString DatabaseKeys::rulePartTwo()
{
    return lettersAt({3, 1, 17});
}

QString DatabaseKeys::ruleStem()
{
    return rulePartOne() + rulePartTwo();
}

QString DatabaseKeys::ruleDatabase()
{
    return ruleStem() + u'.' + u"Varo"_s;
}

QString DatabaseKeys::lists()
{
    return u"noticePanel"_s;
}
