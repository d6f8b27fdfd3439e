# Headers nearly every source of a layer reads, parsed once per target instead
# of once per source: the build spends about a third of its time parsing, most
# of it in these. Only outside headers: a change to one of ours must not
# rebuild every source of a target.
set(VT_PRECOMPILED_CORE
    <algorithm> <chrono> <functional> <memory> <optional> <vector>
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QJsonObject>
    <QList> <QObject> <QPointer> <QSet> <QString> <QStringList> <QUuid>
    <QtConcurrent> <QCoro/QCoroFuture> <QCoro/QCoroTask>)
set(VT_PRECOMPILED_WIDGETS
    ${VT_PRECOMPILED_CORE}
    <QApplication> <QHBoxLayout> <QLabel> <QPainter> <QVBoxLayout> <QWidget>)
set(VT_PRECOMPILED_TESTS
    ${VT_PRECOMPILED_WIDGETS}
    <gtest/gtest.h> <QSignalSpy> <QTemporaryDir> <QTest>)

option(VT_PRECOMPILE_HEADERS "Precompile the headers most sources read, once per target" ON)

# vt_precompile_headers(<target> <list name>)
# A batched build (CMAKE_UNITY_BUILD) parses these headers once a batch already;
# a precompiled header there only costs its own compilation, about 20 s a
# target, and saves nothing measurable, so it is left out.
function(vt_precompile_headers target list)
  if(VT_PRECOMPILE_HEADERS AND NOT CMAKE_UNITY_BUILD)
    target_precompile_headers(${target} PRIVATE ${${list}})
  endif()
endfunction()
