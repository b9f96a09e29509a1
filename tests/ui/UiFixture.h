/*
 * Sets up a real MainWindow over the ServerFixture's state. The fixture replaces the state's view
 * with a QtView tied to the window, and puts the fixture's own view back on teardown. Helpers
 * register tags through allTags() and createServerTags, and reach the rows of the window's
 * variable list model.
 */
#pragma once

// The main window over a fresh server state: in-memory toolkit, scripted operator, the Qt view.
#include "server/app/Startup.h"
#include "server/comm/DeviceEngine.h"
#include "server/core/DataTypes.h"
#include "server/core/TagServer.h"
#include "server/ui/MainWindow.h"
#include "server/ui/QtView.h"
#include "server/ui/VariableListView.h"
#include "tests/support/ServerFixture.h"

#include <QAction>

#include <memory>

class UiFixture : public ServerFixture {
protected:
    UiFixture() {
        state.setView(qtView);
        window = std::make_unique<opckvrn::MainWindow>(engine, closeProtocol);
        qtView.setWindow(window.get());
        window->show();
    }
    // Teardown runs in reverse order of setup: the QtView lets go of the window before the window
    // is destroyed, and then the state gets back the fixture's view.
    ~UiFixture() override {
        qtView.setWindow(nullptr);
        window.reset();
        state.setView(view);
    }

    opckvrn::TagPtr addTag(const QString& name, std::int16_t group = 1,
                           const QString& device = QStringLiteral("Dev"),
                           std::int32_t type = opckvrn::TypeCode::I2) {
        // The tag is registered first and its server tags are built from it. The variable is the
        // part of the name after the last dot, so "Dev.A" gives "A".
        const opckvrn::TagPtr tag =
            opckvrn::allTags().add({.name = name,
                                    .type = type,
                                    .description = QStringLiteral("descr"),
                                    .accessRights = 1,
                                    .address = QStringLiteral("127.0.0.1"),
                                    .variable = name.section(QLatin1Char('.'), -1),
                                    .group = group,
                                    .deviceName = device});
        opckvrn::createServerTags(tag);
        return tag;
    }
    opckvrn::VariableListModel& model() { return window->list().model(); }
    // The row of the list in its current order showing the tag.
    void select(const QString& id) { window->list().selectRow(model().rowOf(id)); }

    opckvrn::DeviceEngine engine;
    // engine and closeProtocol are declared before window, so they exist when the constructor
    // passes them to MainWindow; window is reset in the destructor body, before they are
    // destroyed.
    opckvrn::CloseProtocol closeProtocol{/*headless=*/false};
    opckvrn::QtView qtView;
    std::unique_ptr<opckvrn::MainWindow> window;
};
