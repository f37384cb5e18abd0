#include <gtest/gtest.h>

#include <QPluginLoader>
#include <QPushButton>
#include <QWidget>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

namespace {

// Loads the plugin as Designer does; this program does not link the widget itself, so what it
// gets comes from the plugin alone.
class DesignerPluginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(loader.load()) << loader.errorString().toStdString();
        plugin = qobject_cast<QDesignerCustomWidgetInterface*>(loader.instance());
        ASSERT_NE(plugin, nullptr);
    }

    QPluginLoader loader{QStringLiteral(MERVANE_DESIGNER_PLUGIN)};
    QDesignerCustomWidgetInterface* plugin = nullptr;
};

TEST_F(DesignerPluginTest, OffersTheControlAtItsDesignSize) {
    EXPECT_EQ(plugin->name(), "mervane::qt::OrviWidget");
    EXPECT_EQ(plugin->includeFile(), "qt/OrviWidget.h");
    EXPECT_FALSE(plugin->isContainer());
    EXPECT_TRUE(plugin->domXml().contains("class=\"mervane::qt::OrviWidget\""));
    EXPECT_TRUE(plugin->domXml().contains("<width>749</width><height>76</height>"));
}

// In Designer there is no backend: the control comes up in the default environment and stays
// idle, its captions in the texts found beside the control library.
TEST_F(DesignerPluginTest, CreatesAnIdleControlWithoutABackend) {
    QWidget form;
    QWidget* control = plugin->createWidget(&form);
    ASSERT_NE(control, nullptr);
    EXPECT_STREQ(control->metaObject()->className(), "mervane::qt::OrviWidget");
    EXPECT_EQ(control->size(), QSize(749, 76));
    EXPECT_EQ(control->property("AbsoluteHoehe").toInt(), 0);
    const auto* reset = control->findChild<QPushButton*>(QStringLiteral("CommandReset"));
    ASSERT_NE(reset, nullptr);
    EXPECT_FALSE(reset->isEnabled());
    const auto* caption = control->findChild<QWidget*>(QStringLiteral("KommBeschriftung"));
    ASSERT_NE(caption, nullptr);
    // The caption shows its key's text from the texts beside the library, in German.
    EXPECT_EQ(caption->property("text").toString(), "Kommunikation:");
    delete control;
}

}  // namespace
