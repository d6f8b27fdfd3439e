#pragma once

#include <QAbstractAnimation>
#include <QCoreApplication>

#include <algorithm>
#include <chrono>

namespace vt::test {

/// Takes over the clock of every Qt animation of this thread while it exists: no
/// animation moves until the test advances it, so a transition can be looked at half-way
/// and nothing depends on how fast the machine is.
class HandDrivenAnimations final : public QAnimationDriver {
public:
    HandDrivenAnimations() { install(); }
    ~HandDrivenAnimations() override { uninstall(); }
    HandDrivenAnimations(const HandDrivenAnimations&) = delete;
    HandDrivenAnimations& operator=(const HandDrivenAnimations&) = delete;

    /// Time since the animations last started running, as the animation timer expects.
    qint64 elapsed() const override { return m_elapsed; }

    /// Moves every running animation on by `by`, then lets the events it caused run.
    void advanceBy(std::chrono::milliseconds by)
    {
        // In small steps, as a screen's frames would.
        for (qint64 left = by.count(); left > 0; left -= frameMs) {
            m_elapsed += std::min<qint64>(frameMs, left);
            advanceAnimation();
            QCoreApplication::processEvents();
        }
    }

protected:
    void start() override
    {
        m_elapsed = 0;
        QAnimationDriver::start();
    }

private:
    static constexpr qint64 frameMs = 16;
    qint64 m_elapsed = 0;
};

} // namespace vt::test
