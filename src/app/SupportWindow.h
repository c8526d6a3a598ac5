#pragma once

#include <QDialog>

class QPushButton;

// The support window: the two support e-mails.
class SupportWindow : public QDialog {
    Q_OBJECT

public:
    explicit SupportWindow(QWidget* parent = nullptr);
    QPushButton* withReport;
    QPushButton* noReport;
};
