/*
 * Describes the Orvi widget to Qt Designer and creates its instances. Designer takes the class
 * name, header and starting XML from here into the forms it saves, so these must match the real
 * widget.
 */
#include "qt/designer/OrviWidgetPlugin.h"

#include <QIcon>

#include "qt/OrviWidget.h"
#include "qt/Twips.h"

namespace mervane::qt {
namespace {

// Designer lays out forms at 96 dots per inch.
constexpr double DesignerDpi = 96;

}  // namespace

QString OrviWidgetPlugin::name() const {
    // Must equal the class attribute in `domXml`, namespace included, or Designer cannot match the
    // XML to this plugin.
    return QStringLiteral("mervane::qt::OrviWidget");
}

QString OrviWidgetPlugin::group() const {
    return QStringLiteral("Mervane");
}

QString OrviWidgetPlugin::toolTip() const {
    return QStringLiteral("Orvi: data interface of one machine");
}

QString OrviWidgetPlugin::whatsThis() const {
    return QStringLiteral(
        "Moves data blocks between the communication server and the PLC of one machine. Start "
        "it with Init(number, current machine, designation) and stop it with Terminate().");
}

QString OrviWidgetPlugin::includeFile() const {
    return QStringLiteral("qt/OrviWidget.h");
}

QIcon OrviWidgetPlugin::icon() const {
    return QIcon();
}

QWidget* OrviWidgetPlugin::createWidget(QWidget* parent) {
    return new OrviWidget(parent);
}

void OrviWidgetPlugin::initialize(QDesignerFormEditorInterface*) {
    // Only sets the flag that `isInitialized` reports; the form editor is not used.
    initialized_ = true;
}

QString OrviWidgetPlugin::domXml() const {
    // Each `arg` fills the lowest-numbered marker left, so width must come before height. A design
    // width of 1440 twips would give 96 pixels.
    return QStringLiteral(
               "<ui language=\"c++\">\n"
               " <widget class=\"mervane::qt::OrviWidget\" name=\"orvi\">\n"
               "  <property name=\"geometry\">\n"
               "   <rect><x>0</x><y>0</y><width>%1</width><height>%2</height></rect>\n"
               "  </property>\n"
               " </widget>\n"
               "</ui>\n")
        .arg(twipsToPixels(design::WidthTwips, DesignerDpi))
        .arg(twipsToPixels(design::HeightTwips, DesignerDpi));
}

}  // namespace mervane::qt
