/*
 * Builds the status section as a grid. The shield and the headline badge sit at the top, followed
 * by the threats card, the real-time switch row, the facts card and a notice. presentProtection
 * derives the shield, the badge and the protection words from four fields: liveOn, liveBound,
 * remaining and listedPresent. bindLive and setRemainingThreats update these fields first, then
 * call it. The other setters only fill in a fact, and the engine line and the notice appear only
 * while their text is not empty.
 */
#include "app/StatusView.h"

#include "app/Buttons.h"
#include "app/NamedImages.h"
#include "realtime/LiveDetection.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Renders the named icon at the label's device pixel ratio so it stays sharp on dense screens, and
// records the name in the "imageName" property.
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
    , protectionState(new QLabel(this))
    , protectionText(new QLabel(this))
    , databaseVersion(new QLabel(this))
    , lastScan(new QLabel(this))
    , engineLabel(new QLabel(u"Scan engine"_s, this))
    , engineState(new QLabel(this))
    , notice(new QLabel(this))
    , enableLive(new QPushButton(this))
    , liveProblem(new QLabel(this))
    , threatsCard(new QWidget(this))
    , threatsRemain(new QLabel(threatsCard))
    , reviewThreats(new QPushButton(u"Review Threats"_s, threatsCard))
{
    setObjectName(u"statusView"_s);
    lastScan->setTextFormat(Qt::PlainText);
    // A long result wraps; it never widens the section.
    lastScan->setWordWrap(true);
    notice->setTextFormat(Qt::PlainText);
    auto* layout = new QGridLayout(this);
    shield->setObjectName(u"shield"_s);
    headline->setObjectName(u"headline"_s);
    protectionText->setProperty("subheadline", true);
    protectionText->setWordWrap(true);
    notice->setWordWrap(true);
    notice->setProperty("warning", true);
    // Hidden until setNotice receives text that is not empty.
    notice->hide();
    auto* facts = new QWidget(this);
    facts->setProperty("card", true);
    auto* factsLayout = new QGridLayout(facts);
    factsLayout->addWidget(new QLabel(u"Malware database"_s, facts), 0, 0);
    factsLayout->addWidget(databaseVersion, 0, 1);
    factsLayout->addWidget(new QLabel(u"Last scan"_s, facts), 1, 0);
    factsLayout->addWidget(lastScan, 1, 1);
    engineState->setObjectName(u"engineState"_s);
    engineState->setTextFormat(Qt::PlainText);
    engineState->setWordWrap(true);
    factsLayout->addWidget(engineLabel, 2, 0, Qt::AlignTop);
    factsLayout->addWidget(engineState, 2, 1);
    // The engine row stays hidden until setEngineState gives it text.
    engineLabel->hide();
    engineState->hide();
    factsLayout->setColumnStretch(1, 1);

    // The shield spans rows 0 and 1 of column 0; the badge (row 0) and the state words (row 1) sit
    // beside it in column 1.
    layout->addWidget(shield, 0, 0, 2, 1);
    protectionState->setObjectName(u"protectionState"_s);
    protectionState->setProperty("headline", true);
    auto* words = new QVBoxLayout;
    words->addWidget(protectionState);
    words->addWidget(protectionText);
    layout->addWidget(headline, 0, 1, Qt::AlignBottom | Qt::AlignLeft);
    layout->addLayout(words, 1, 1, Qt::AlignTop | Qt::AlignLeft);
    enableLive->setObjectName(u"enableLive"_s);
    enableLive->setFlat(true);
    enableLive->setIconSize(QSize(52, 32));
    enableLive->setAccessibleName(u"Real-time protection"_s);
    enableLive->setToolTip(u"Turn real-time protection on or off"_s);
    // The switch stays hidden until bindLive, since without a LiveDetection it has nothing to
    // toggle.
    enableLive->hide();
    liveProblem->setTextFormat(Qt::PlainText);
    liveProblem->setWordWrap(true);
    liveProblem->setProperty("warning", true);
    liveProblem->hide();
    auto* liveRow = new QWidget(this);
    liveRow->setProperty("card", true);
    auto* liveLayout = new QGridLayout(liveRow);
    liveLayout->addWidget(new QLabel(u"Real-time protection of the Applications folder"_s, liveRow), 0, 0);
    liveLayout->addWidget(enableLive, 0, 1, Qt::AlignRight);
    liveLayout->addWidget(liveProblem, 1, 0, 1, 2);
    liveLayout->setColumnStretch(0, 1);
    // Threats found and not dealt with come first: they stay until each is gone or allowed.
    threatsCard->setObjectName(u"threatsCard"_s);
    threatsCard->setProperty("card", true);
    threatsCard->setProperty("warning", true);
    threatsRemain->setObjectName(u"threatsRemain"_s);
    threatsRemain->setProperty("warning", true);
    threatsRemain->setProperty("headline", true);
    reviewThreats->setObjectName(u"reviewThreats"_s);
    reviewThreats->setDefault(true);
    auto* threatsLayout = new QGridLayout(threatsCard);
    threatsLayout->addWidget(threatsRemain, 0, 0);
    threatsLayout->addWidget(reviewThreats, 0, 1, Qt::AlignRight);
    threatsLayout->setColumnStretch(0, 1);
    // Hidden until setRemainingThreats receives a positive count.
    threatsCard->hide();
    // The card above the switch comes first in the Tab order too.
    setTabOrder(reviewThreats, enableLive);
    layout->addWidget(threatsCard, 2, 0, 1, 2);
    layout->addWidget(liveRow, 3, 0, 1, 2);
    layout->addWidget(facts, 4, 0, 1, 2);
    layout->addWidget(notice, 5, 0, 1, 2);
    layout->setColumnStretch(1, 1);
    // The empty row 6 takes any extra height, so the cards stay packed at the top.
    layout->setRowStretch(6, 1);
    // Before any binding, liveBound is false, so the view starts with the shield off and the "not
    // running" text.
    presentProtection();
    setLastScan(u"No scan yet in this session"_s);
}

void StatusView::presentProtection()
{
    // Any remaining scan threat or listed application present turns the shield off, even while
    // real-time protection is on.
    const bool threatened = remaining > 0 || listedPresent > 0;
    const bool on = liveOn && !threatened;
    showImage(shield, on ? u"shield_on"_s : u"shield_off"_s, QSize(160, 160));
    // A small badge over the state, never as large as a button.
    showImage(headline, on ? u"protected"_s : u"no_protected"_s, QSize(100, 20));
    // With liveOn and remaining 2 the state is "At risk"; with liveOn false it is "Not protected"
    // whatever the counts.
    QString state = on ? u"Protected"_s : liveOn ? u"At risk"_s : u"Not protected"_s;
    QString text;
    // liveBound is tested before liveOn because liveOn is also false before bindLive; an unbound
    // view reports protection as not running rather than switched off.
    if (!liveBound) {
        text = u"Real-time protection is not running. Run a scan to check your Mac."_s;
    } else if (!liveOn) {
        text = u"Real-time protection is off"_s;
    } else if (!threatened) {
        text = u"Real-time protection is on"_s;
    } else {
        QStringList what;
        if (listedPresent > 0) {
            what.append(listedPresent == 1 ? u"1 suspicious application is in the Applications folder"_s
                                           : u"%1 suspicious applications are in the Applications folder"_s.arg(listedPresent));
        }
        if (remaining > 0) {
            what.append(remaining == 1 ? u"1 threat found by a scan remains"_s
                                       : u"%1 threats found by a scan remain"_s.arg(remaining));
        }
        // With listedPresent 1 and remaining 3 this gives "Real-time protection is on, but 1
        // suspicious application is in the Applications folder, and 3 threats found by a scan
        // remain."
        text = u"Real-time protection is on, but "_s + what.join(u", and "_s) + u'.';
    }
    protectionState->setText(state);
    protectionText->setText(text);
    headline->setAccessibleName(state);
}

void StatusView::bindLive(LiveDetection& live)
{
    enableLive->show();
    // The lambda rereads everything from live on each call, so both signals share it. It holds
    // live by reference, so that LiveDetection must outlive these connections.
    const auto present = [this, &live] {
        const bool on = live.isOn();
        Buttons::setImage(enableLive, on ? u"disable"_s : u"enable"_s);
        // The switch shows only its image; its "title" property carries on or off.
        enableLive->setText(QString());
        enableLive->setProperty("title", on ? u"on"_s : u"off"_s);
        liveOn = on;
        listedPresent = live.presentApplications().size();
        presentProtection();
        liveProblem->setText(live.problem());
        liveProblem->setVisible(!live.problem().isEmpty());
    };
    liveBound = true;
    connect(&live, &LiveDetection::stateChanged, this, present);
    connect(&live, &LiveDetection::presentChanged, this, present);
    connect(enableLive, &QPushButton::clicked, this, [&live] { live.toggle(); });
    // Runs once right away so the view matches the current state before any signal arrives.
    present();
}

void StatusView::setDatabaseVersion(const QString& version)
{
    // An empty version is shown as "not installed".
    databaseVersion->setText(version.isEmpty() ? u"not installed"_s : version);
}

void StatusView::setLastScan(const QString& outcome)
{
    lastScan->setText(outcome);
}

void StatusView::setEngineState(const QString& text)
{
    engineState->setText(text);
    // The label and its value appear together, so a title never shows without a value.
    engineLabel->setVisible(!text.isEmpty());
    engineState->setVisible(!text.isEmpty());
}

void StatusView::setNotice(const QString& text)
{
    notice->setText(text);
    notice->setVisible(!text.isEmpty());
}

void StatusView::setRemainingThreats(qsizetype count)
{
    // The text is set even for 0, while the card is hidden.
    threatsRemain->setText(count == 1 ? u"1 threat remains"_s : u"%1 threats remain"_s.arg(count));
    // The card comes first in the section: when it appears under the keyboard's first stop, the
    // keyboard moves to it.
    const bool appears = count > 0 && remaining == 0;
    threatsCard->setVisible(count > 0);
    if (appears && enableLive->hasFocus()) {
        reviewThreats->setFocus(Qt::OtherFocusReason);
    }
    remaining = count;
    // Called after storing the count so the shield and the words reflect it.
    presentProtection();
}
