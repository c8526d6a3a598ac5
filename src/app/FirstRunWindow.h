#pragma once

#include <QDialog>
#include <QObject>
#include <memory>

// The window shown at the first launch.
class FirstRunWindow : public QDialog {
    Q_OBJECT

public:
    explicit FirstRunWindow(QWidget* parent = nullptr);
    QPushButton* start;
};
