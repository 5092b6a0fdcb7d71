#pragma once

#include <QString>
#include <QWidget>
#include <array>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidgetItem;

/// One row of the parameter list: a GPIO record (mode and pull) or a timer record (mode and frequency).
/// Every accepted change is sent as (function name, pin number, mode index, pull index or frequency).
class GpioWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 50;
    static constexpr int kBoxHeight = 19;

    GpioWidget(QListWidgetItem* item, const QString& name, int pin, bool gpio = true,
               std::array<int, 2> mode = {{0, 1}}, std::array<int, 2> pull = {{1, 0}}, int freq = 16000000,
               QWidget* parent = nullptr);

    QString name() const { return m_name; }
    int pin() const { return m_pin; }
    bool isGpio() const { return m_gpio; }
    int frequency() const { return m_freq; }
    QComboBox* modeBox() const { return m_mode_box; }
    QComboBox* pullBox() const { return m_pull_box; }
    QLineEdit* freqEdit() const { return m_freq_edit; }
    QLabel* freqLabel() const { return m_freq_label; }

signals:
    void paramChanged(const QString& name, int pin, int mode, int value);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void onBoxChanged();
    void onFreqTextChanged(const QString& text);
    void onFreqEditingFinished();
    void showFrequency();

    QListWidgetItem* m_item;
    QString m_name;
    int m_pin;
    bool m_gpio;
    int m_freq;
    QComboBox* m_mode_box = nullptr;
    QComboBox* m_pull_box = nullptr;
    QLabel* m_freq_label = nullptr;
    QLineEdit* m_freq_edit = nullptr;
};
