#pragma once
// What every chart view of the application shares with the library: its
// title and appearance settings. The charts are web pages whose look comes
// from their templates, so these settings are recorded here and not handed to
// the pages. The application's chart views (a widget each) derive from it.
#include <QColor>
#include <QString>
#include <mutex>

class BaseChartView {
public:
    virtual ~BaseChartView() = default;

    bool alwaysShowTitle() const { return m_alwaysShowTitle; }
    void setAlwaysShowTitle(bool v) { m_alwaysShowTitle = v; }
    bool showTitle() const { return m_showTitle; }
    void setShowTitle(bool v) { m_showTitle = v; }
    QString title() const
    {
        std::lock_guard lock(m_titleMutex);
        return m_title;
    }
    void setTitle(const QString& v)
    {
        std::lock_guard lock(m_titleMutex);
        m_title = v;
    }
    QColor titleColor() const { return m_titleColor; }
    void setTitleColor(const QColor& v) { m_titleColor = v; }
    double axisLineWidth() const { return m_axisLineWidth; }
    void setAxisLineWidth(double v) { m_axisLineWidth = v; }
    double chartLineWidth() const { return m_chartLineWidth; }
    void setChartLineWidth(double v) { m_chartLineWidth = v; }
    QColor axisTextColor() const { return m_axisTextColor; }
    void setAxisTextColor(const QColor& v) { m_axisTextColor = v; }
    QColor axisColor() const { return m_axisColor; }
    void setAxisColor(const QColor& v) { m_axisColor = v; }
    QColor axisUserLineColor() const { return m_axisUserLineColor; }
    void setAxisUserLineColor(const QColor& v) { m_axisUserLineColor = v; }
    QColor axisMilestoneLinesColor() const { return m_axisMilestoneLinesColor; }
    void setAxisMilestoneLinesColor(const QColor& v) { m_axisMilestoneLinesColor = v; }

private:
    bool m_alwaysShowTitle = false;
    bool m_showTitle = false;
    mutable std::mutex m_titleMutex;
    QString m_title;
    QColor m_titleColor;
    double m_axisLineWidth = 0;
    double m_chartLineWidth = 0;
    QColor m_axisTextColor;
    QColor m_axisColor;
    QColor m_axisUserLineColor;
    QColor m_axisMilestoneLinesColor;
};
