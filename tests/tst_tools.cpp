/*
 * Exercises the tool kinds, the tool objects and the manager that owns them, through plain calls
 * as well as by name through Qt's meta-object system. Tests that need a manager build a new one,
 * so no state passes between them and they may run in any order. One numbering ties the pieces
 * together: a kind's integer value is also its place in the manager's list and the row of its
 * display name. The last test replaces the stack manager with a heap one to watch its tools die
 * with it.
 */
#include "tools/Tool.h"
#include "tools/ToolManager.h"

#include <QMetaMethod>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

class TestTools final : public QObject
{
    Q_OBJECT

private slots:
    void toolTypeNames_data();
    void toolTypeNames();
    void freshManagerHoldsElevenToolsInOrder();
    void toolsCarryNameShortcutAndCursor_data();
    void toolsCarryNameShortcutAndCursor();
    void settingTheActiveToolAnnouncesRealChanges();
    void unknownKindIsStoredWithoutATool();
    void toolTypeIsKnownByName();
    void toolsLiveAsLongAsTheManager();
};

void TestTools::toolTypeNames_data()
{
    // Kinds travel as plain integers here so that rows can hold values that no enumerator has,
    // such as 11 and -1.
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("name");
    const char *names[] = { "Brush", "Eraser", "Fill", "Color Picker", "Move", "Selection",
        "Transform", "Shape", "Text", "Hand", "Zoom" };
    // The array is indexed by the enum value, so 3 must give "Color Picker". A new kind needs an
    // entry at its own position and a higher loop bound, and it takes over the value 11 used below
    // as the first unknown one.
    for (int value = 0; value <= 10; ++value)
        QTest::addRow("%d", value) << value << QString::fromLatin1(names[value]);
    QTest::newRow("just past the end") << 11 << QStringLiteral("Unknown");
    QTest::newRow("negative") << -1 << QStringLiteral("Unknown");
}

void TestTools::toolTypeNames()
{
    QFETCH(int, value);
    QFETCH(QString, name);
    QCOMPARE(toolTypeName(static_cast<ToolType>(value)), name);
}

void TestTools::freshManagerHoldsElevenToolsInOrder()
{
    ToolManager manager;
    QCOMPARE(manager.activeToolType(), ToolType::Brush);
    QVERIFY(qobject_cast<BrushTool *>(manager.activeTool()));
    const QList<Tool *> tools = manager.tools();
    QCOMPARE(tools.size(), 11);
    for (int value = 0; value < tools.size(); ++value) {
        QCOMPARE(int(tools[value]->type()), value);
        // Being the parent means that Qt deletes the tools together with the manager;
        // toolsLiveAsLongAsTheManager depends on this.
        QCOMPARE(tools[value]->parent(), &manager);
        // Lookup by kind must return the very object in the list, not an equal one, so the
        // pointers are compared.
        QCOMPARE(manager.tool(static_cast<ToolType>(value)), tools[value]);
    }
}

void TestTools::toolsCarryNameShortcutAndCursor_data()
{
    QTest::addColumn<ToolType>("type");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QKeySequence>("shortcut");
    QTest::addColumn<int>("cursorShape");
    // The column holds int, and QTest accepts only data of the column's exact type, so the cursor
    // enum is converted first.
    const int cross = Qt::CrossCursor;
    QTest::newRow("brush") << ToolType::Brush << "BrushTool"
                           << "Brush" << QKeySequence(Qt::Key_B) << cross;
    QTest::newRow("eraser") << ToolType::Eraser << "EraserTool"
                            << "Eraser" << QKeySequence(Qt::Key_E) << cross;
    QTest::newRow("fill") << ToolType::Fill << "FillTool"
                          << "Fill" << QKeySequence(Qt::Key_F) << cross;
    QTest::newRow("picker") << ToolType::ColorPicker << "ColorPickerTool"
                            << "Color Picker" << QKeySequence(Qt::Key_I) << cross;
    QTest::newRow("move") << ToolType::Move << "MoveTool"
                          << "Move" << QKeySequence(Qt::Key_V) << cross;
    QTest::newRow("selection") << ToolType::Selection << "SelectionTool"
                               << "Selection" << QKeySequence(Qt::Key_M) << cross;
    // Ctrl+T keeps this shortcut apart from the plain T of the text tool.
    QTest::newRow("transform") << ToolType::Transform << "TransformTool"
                               << "Transform" << QKeySequence(Qt::CTRL | Qt::Key_T) << cross;
    QTest::newRow("shape") << ToolType::Shape << "ShapeTool"
                           << "Shape" << QKeySequence(Qt::Key_U) << cross;
    QTest::newRow("text") << ToolType::Text << "TextTool"
                          << "Text" << QKeySequence(Qt::Key_T) << cross;
    QTest::newRow("hand") << ToolType::Hand << "HandTool"
                          << "Hand" << QKeySequence(Qt::Key_H) << int(Qt::OpenHandCursor);
    QTest::newRow("zoom") << ToolType::Zoom << "ZoomTool"
                          << "Zoom" << QKeySequence(Qt::Key_Z) << cross;
}

void TestTools::toolsCarryNameShortcutAndCursor()
{
    QFETCH(ToolType, type);
    QFETCH(QString, className);
    QFETCH(QString, name);
    QFETCH(QKeySequence, shortcut);
    QFETCH(int, cursorShape);
    ToolManager manager;
    const Tool *tool = manager.tool(type);
    QVERIFY(tool);
    // The class name comes from the object's real type, but only if that class has its own
    // Q_OBJECT; without it the nearest base that has one would be reported.
    QCOMPARE(QString::fromLatin1(tool->metaObject()->className()), className);
    QCOMPARE(
        QString::fromLatin1(tool->metaObject()->superClass()->className()), QStringLiteral("Tool"));
    QCOMPARE(tool->name(), name);
    QCOMPARE(tool->shortcut(), shortcut);
    QCOMPARE(int(tool->cursor().shape()), cursorShape);
    // Calling by name succeeds only while cancel is a slot or otherwise invokable. The tool is
    // fetched again because `tool` points to const and invokeMethod needs a mutable object.
    QVERIFY(QMetaObject::invokeMethod(manager.tool(type), "cancel"));
}

void TestTools::settingTheActiveToolAnnouncesRealChanges()
{
    ToolManager manager;
    QSignalSpy spy(&manager, &ToolManager::activeToolChanged);
    QList<ToolType> seenBySlot;
    // The spy records only the signal's argument. This slot asks the manager during the emission,
    // which proves that the new kind is stored before listeners are told.
    connect(&manager, &ToolManager::activeToolChanged, this,
        [&] { seenBySlot.append(manager.activeToolType()); });

    // Brush is already active in a new manager, so setting it is no change and must stay silent.
    manager.setActiveTool(ToolType::Brush);
    QCOMPARE(spy.count(), 0);

    manager.setActiveTool(ToolType::Hand);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<ToolType>(), ToolType::Hand);
    QCOMPARE(seenBySlot, QList<ToolType> { ToolType::Hand });
    QVERIFY(qobject_cast<HandTool *>(manager.activeTool()));

    manager.setActiveTool(ToolType::Hand);
    QCOMPARE(spy.count(), 1);
}

void TestTools::unknownKindIsStoredWithoutATool()
{
    ToolManager manager;
    QSignalSpy spy(&manager, &ToolManager::activeToolChanged);
    const auto unknown = static_cast<ToolType>(42);
    manager.setActiveTool(unknown);
    // A kind outside 0 to 10 is stored and announced like any other; only the lookups then give
    // null, so users of activeTool() have to allow for that.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(manager.activeToolType(), unknown);
    QCOMPARE(manager.activeTool(), nullptr);
    QCOMPARE(manager.tool(unknown), nullptr);
    QCOMPARE(toolTypeName(manager.activeToolType()), QStringLiteral("Unknown"));
}

void TestTools::toolTypeIsKnownByName()
{
    ToolManager manager;
    QCOMPARE(QByteArray(QMetaType::fromType<ToolType>().name()), QByteArray("ToolType"));
    QVERIFY(QMetaType::fromName("ToolType").isValid());
    const QMetaObject &meta = ToolManager::staticMetaObject;
    // The lookup compares signature text, so the type must be spelled exactly this way in the
    // declaration; a qualified name would give -1.
    const int signal = meta.indexOfSignal("activeToolChanged(ToolType)");
    QVERIFY(signal >= 0);
    QCOMPARE(meta.method(signal).parameterMetaType(0), QMetaType::fromType<ToolType>());
    QVERIFY(meta.indexOfSlot("setActiveTool(ToolType)") >= 0);

    // Tool actions carry the kind as a plain integer; a queued call by name must work too.
    QSignalSpy spy(&manager, &ToolManager::activeToolChanged);
    // A queued call only posts an event and returns, so the tool changes later, while spy.wait()
    // runs the event loop. The argument is copied through its registered metatype, and 2 stands
    // for Fill.
    QVERIFY(QMetaObject::invokeMethod(&manager, "setActiveTool", Qt::QueuedConnection,
        Q_ARG(ToolType, static_cast<ToolType>(2))));
    QVERIFY(spy.wait(1000));
    QCOMPARE(manager.activeToolType(), ToolType::Fill);
}

void TestTools::toolsLiveAsLongAsTheManager()
{
    auto *manager = new ToolManager;
    // A QPointer turns null when its object is destroyed, so the tools can be checked after the
    // delete without touching freed memory.
    QList<QPointer<Tool>> tools;
    for (Tool *tool : manager->tools())
        tools.append(tool);
    delete manager;
    for (const QPointer<Tool> &tool : tools)
        QVERIFY(tool.isNull());
}

QTEST_MAIN(TestTools)
#include "tst_tools.moc"
