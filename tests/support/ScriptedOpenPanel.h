#pragma once

#include "platform/OpenPanel.h"

#include <QStringList>

// An open panel with a scripted answer ("" cancels), recording the choices it was offered.
class ScriptedOpenPanel : public OpenPanel {
public:
    explicit ScriptedOpenPanel(QString answer = QString())
        : answer(std::move(answer))
    {}
    std::optional<QString> chooseFolder(const QStringList& offered, const QString&) override
    {
        choices = offered;
        return answer.isEmpty() ? std::nullopt : std::optional<QString>(answer);
    }
    std::optional<QString> chooseItem(const QString&) override
    {
        return answer.isEmpty() ? std::nullopt : std::optional<QString>(answer);
    }

    QString answer;
    QStringList choices;
};
