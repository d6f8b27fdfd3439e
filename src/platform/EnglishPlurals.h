#pragma once

#include <QTranslator>

namespace vt {

/// The English singular of every counted text. Counted texts are written
/// `tr("%Ln clips", nullptr, count)` (Qt's numerus form); without a
/// translation Qt would show "1 clips". This translator gives the singular for
/// a count of one and puts the count in ("%Ln" with the current default
/// locale's digits, "%n" without grouping).
class EnglishPlurals : public QTranslator {
public:
    /// Installs one translator on the application; later calls do nothing.
    static void install();

    /// The counted text for `count`: the singular form for one, `plural` otherwise;
    /// a null string for a text that is not one of the counted texts.
    static QString forms(const QString& plural, int count);

    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;

private:
    using QTranslator::QTranslator;
};

} // namespace vt
