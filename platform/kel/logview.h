#pragma once
// Read-only log of text lines. Lines may belong to a registered category,
// which gives them an icon in the left margin, a background for the whole
// line, a text colour and bold text; lines without a category are plain.
// Lines appended through QPlainTextEdit's own appendPlainText() are plain.
//
// At most maximumBlockCount() lines are kept (10000 unless changed); the
// oldest go first. The view follows new lines while it is scrolled to the
// bottom.
//
// A filter bar (hidden until setFilterVisible) hides the lines of the
// categories switched off in it and the lines that do not hold its text
// (any case); plain lines are filtered by the text only.

#include <QBrush>
#include <QImage>
#include <QMap>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVector>
#include <kel/kel_export.h>

class KEL_EXPORT LogView : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit LogView(QWidget *parent = nullptr);
    ~LogView() override;

    // Registers (or replaces) the category of that keyword. foreground is
    // the text colour and background the line's background; empty brushes
    // keep the view's own.
    void registerCategory(const QString &label, const QString &keyword, const QImage &icon,
                          const QBrush &foreground = QBrush(), const QBrush &background = QBrush(),
                          bool bold = false);
    QStringList categories() const;
    QString categoryLabel(const QString &keyword) const;

    // Appends one line under a category keyword; an empty or unknown
    // keyword gives a plain line. With follow the view moves on to the new
    // line when it was at the bottom; without, it stays where it is.
    void addText(const QString &text, const QString &category = QString(), bool follow = true);
    // Keyword of the category of a line (block number); empty for plain lines.
    QString lineCategory(int line) const;

    bool isFilterVisible() const;
    void setFilterVisible(bool visible);
    // What the filter bar holds: the text, and whether a category is shown.
    QString filterText() const;
    void setFilterText(const QString &text);
    bool isCategoryShown(const QString &keyword) const;
    void setCategoryShown(const QString &keyword, bool shown);
    // Whether a line passes the filter (shown while the bar is visible).
    bool isLineShown(int line) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Margin;
    class FilterBar;
    struct Category
    {
        QString label;
        QString keyword;
        QImage icon;
        QBrush foreground;
        QBrush background;
        bool bold = false;
    };

    int marginWidth() const;
    void paintMargin(QWidget *margin);
    void updateMargins();
    bool passes(const QTextBlock &block) const;
    void applyFilter(QTextBlock from);

    QVector<Category> m_categories;  // a line's block state is its index here
    Margin *m_margin = nullptr;
    FilterBar *m_filterBar = nullptr;
    QVector<bool> m_hiddenCategories;  // by category index
    QString m_filterText;
};
