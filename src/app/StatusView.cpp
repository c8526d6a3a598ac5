#include "app/StatusView.h"

#include "app/NamedImages.h"

#include <QGridLayout>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace {

void showImage(QLabel* label, const QString& name, QSize size)
{
    label->setPixmap(NamedImages::icon(name).pixmap(size, label->devicePixelRatioF()));
    label->setProperty("imageName", name);
}

} // namespace

StatusView::StatusView(QWidget* parent)
    : QWidget(parent)
    , shield(new QLabel(this))
    , headline(new QLabel(this))
    , protectionText(new QLabel(this))
    , databaseVersion(new QLabel(this))
    , lastScan(new QLabel(this))
    , notice(new QLabel(this))
{
    setObjectName(u"statusView"_s);
    lastScan->setTextFormat(Qt::PlainText);
    notice->setTextFormat(Qt::PlainText);
    auto* layout = new QGridLayout(this);
    shield->setObjectName(u"shield"_s);
    headline->setObjectName(u"headline"_s);
    protectionText->setProperty("subheadline", true);
    protectionText->setWordWrap(true);
    notice->setWordWrap(true);
    notice->setProperty("warning", true);
    notice->hide();
    auto* facts = new QWidget(this);
    facts->setProperty("card", true);
    auto* factsLayout = new QGridLayout(facts);
    factsLayout->addWidget(new QLabel(u"Malware database"_s, facts), 0, 0);
    factsLayout->addWidget(databaseVersion, 0, 1);
    factsLayout->addWidget(new QLabel(u"Last scan"_s, facts), 1, 0);
    factsLayout->addWidget(lastScan, 1, 1);
    factsLayout->setColumnStretch(1, 1);

    layout->addWidget(shield, 0, 0, 2, 1);
    layout->addWidget(headline, 0, 1, Qt::AlignBottom | Qt::AlignLeft);
    layout->addWidget(protectionText, 1, 1, Qt::AlignTop | Qt::AlignLeft);
    layout->addWidget(facts, 2, 0, 1, 2);
    layout->addWidget(notice, 3, 0, 1, 2);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(4, 1);
    setProtected(false);
    setLastScan(u"No scan yet in this session"_s);
}

void StatusView::setProtected(bool on)
{
    showImage(shield, on ? u"shield_on"_s : u"shield_off"_s, QSize(160, 160));
    showImage(headline, on ? u"protected"_s : u"no_protected"_s, QSize(200, 40));
    protectionText->setText(on ? u"Real-time protection is on"_s
                               : u"Real-time protection is not running. Run a scan to check your Mac."_s);
}

void StatusView::setDatabaseVersion(const QString& version)
{
    databaseVersion->setText(version.isEmpty() ? u"not installed"_s : version);
}

void StatusView::setLastScan(const QString& outcome)
{
    lastScan->setText(outcome);
}

void StatusView::setNotice(const QString& text)
{
    notice->setText(text);
    notice->setVisible(!text.isEmpty());
}
