/*
 * Fills a column with one of two contents, chosen once in the constructor: a fixed placeholder
 * when the environment has no repository, otherwise an inspector view wired to the environment's
 * and shell's services. Later selection and catalogue changes are forwarded to that view, if there
 * is one.
 */
#include "app/InspectorColumn.h"

#include "app/AppEnvironment.h"
#include "inspector/InspectorView.h"
#include "inspector/TagEditorView.h"
#include "ui/EmptyStateView.h"

#include <QVBoxLayout>

namespace vt {

InspectorColumn::InspectorColumn(const RootViewPanes::Services& services, QWidget* parent)
    : InspectorPane(parent)
{
    setBackgroundRole(QPalette::AlternateBase);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const AppEnvironment& environment = services.environment;
    // Returning here leaves m_view null, which setItems and recordsChanged check for; a repository
    // that appears later does not replace the placeholder.
    if (!environment.repository()) {
        layout->addWidget(new EmptyStateView(QStringLiteral("sidebar.right"), tr("No Selection"),
                                             tr("Select a clip to see its details.")));
        return;
    }
    InspectorServices inspector;
    inspector.availability = environment.availability();
    inspector.thumbnails = environment.thumbnails();
    inspector.commands = services.commands;
    inspector.dialogs = &services.dialogs;
    inspector.reviewEdits = environment.reviewEdits();
    TagEditorView::Services tagging;
    // Without tags in the environment the optional stays empty, as dereferencing a null result
    // would be undefined.
    if (environment.tags())
        tagging.tags.emplace(*environment.tags());
    tagging.thumbnails = environment.thumbnails();
    tagging.classifier = environment.imageClassifier();
    tagging.languageModel = environment.languageModel();
    tagging.wordEmbeddings = environment.wordEmbeddings();
    tagging.edits = environment.reviewEdits();
    // The factory takes tagging by move, so every field must be set before this, and makeTagEditor
    // before inspector itself is moved below.
    inspector.makeTagEditor = TagEditorView::factory(std::move(tagging));
    m_view = new InspectorView(*environment.repository(), std::move(inspector), this);
    layout->addWidget(m_view);
}

void InspectorColumn::setItems(const QList<AssetListItem>& items)
{
    if (m_view)
        m_view->setItems(items);
}

void InspectorColumn::recordsChanged(const QSet<QUuid>& ids)
{
    if (m_view)
        m_view->recordsChanged(ids);
}

} // namespace vt
