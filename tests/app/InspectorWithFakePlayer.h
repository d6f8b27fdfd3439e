/*
 * Puts the real inspector view into a pane while replacing its media players by fakes, whose
 * shared log lets a test follow what the view asks of them.
 */
#pragma once

#include "app/InspectorPane.h"
#include "app/RootViewPanes.h"
#include "inspector/InspectorServices.h"
#include "inspector/InspectorView.h"
#include "support-ui/FakeMediaPlayer.h"

#include <QVBoxLayout>

#include <memory>

namespace vt::test {

/// The real inspector pane with players the test watches and drives.
class InspectorWithFakePlayer final : public InspectorPane {
public:
    InspectorWithFakePlayer(const RootViewPanes::Services& services, std::shared_ptr<FakeMediaPlayer::Log> players, QWidget* parent,
                            ClipPlayerModel::FileAccess fileAccess = ClipPlayerModel::FileAccess::securityScoped())
        : InspectorPane(parent)
    {
        InspectorServices inspector;
        inspector.commands = services.commands;
        inspector.makePlayer = FakeMediaPlayer::factory(std::move(players));
        inspector.fileAccess = std::move(fileAccess);
        // The repository is dereferenced here, so the environment must have one when the pane is
        // built. The view is a child of the pane, which deletes it.
        view = new InspectorView(*services.environment.repository(), std::move(inspector), this);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(view);
    }
    void setItems(const QList<AssetListItem>& items) override { view->setItems(items); }
    // Public so that tests can reach the view directly; it lives as long as the pane.
    InspectorView* view;
};

} // namespace vt::test
