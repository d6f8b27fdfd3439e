#pragma once

#include "catalogue/LibraryRepository.h"
#include "catalogue/SmartCollection.h"
#include "platform/TaskScope.h"

#include <QObject>
#include <QString>

namespace vt {

/// The save-search sheet's write without its widgets: one `collection` row per save,
/// however often it is asked while a write runs. The write runs to its end whatever becomes
/// of the controller; its outcome reaches the sheet only while the controller lives.
/// Main thread only.
class SaveCollectionController final : public QObject {
    Q_OBJECT
public:
    explicit SaveCollectionController(LibraryRepository repository, QObject* parent = nullptr);
    ~SaveCollectionController() override;

    /// The collection is being written.
    bool isSaving() const { return m_isSaving; }
    /// Writes `collection`; does nothing and answers false while a write runs.
    bool save(const SmartCollection& collection);

Q_SIGNALS:
    /// The write ended: `error` is empty when the collection is stored, else the text for the user.
    void finished(const SmartCollection& collection, const QString& error);

private:
    LibraryRepository m_repository;
    bool m_isSaving = false;
    TaskScope m_tasks;
};

} // namespace vt
