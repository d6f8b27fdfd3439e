#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace vt {

/// Base of the program's own errors: each carries the text the user sees.
class Error : public std::exception {
public:
    explicit Error(QString description)
        : m_description(std::move(description))
        , m_utf8(m_description.toUtf8())
    {
    }

    /// The user-visible description of the failure.
    const QString& description() const noexcept { return m_description; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};

/// A file-system operation failed (creating a folder, opening a file).
class FileError : public Error {
public:
    using Error::Error;
};

/// The description of any exception, for logs and failure views.
QString describe(const std::exception& error);
QString describe(std::exception_ptr error);

} // namespace vt
