#pragma once

// A fresh server state with a current project file in a temporary application folder, for the
// ways variables enter a project: catalogue, device upload, memory import, manual definition.
#include "server/config/ProjectReader.h"
#include "server/config/SetupFile.h"
#include "server/core/TagServer.h"
#include "tests/support/ServerFixture.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QLocale>

class DevicesFixture : public ServerFixture {
protected:
    DevicesFixture() {
        QLocale::setDefault(QLocale::c());
        QDir().mkpath(appPath(QStringLiteral("Progetti")));
        QDir().mkpath(appPath(QStringLiteral("Memoria")));
        QString fresh = state.newProjectFile();
        opckvrn::loadProjectFile(fresh);
        projectPath = appPath(QStringLiteral("Progetti/P.cnf"));
        opckvrn::saveProjectFile(static_cast<int>(opckvrn::allTags().count()), projectPath);
        scripted.questions.clear();
        view.statusTexts.clear();
    }

    opckvrn::TagPtr addTag(const QString& id, const QString& address, const QString& device,
                           std::int32_t type = 3) {
        const opckvrn::TagPtr tag = opckvrn::allTags().add({.name = id,
                                                            .type = type,
                                                            .accessRights = 1,
                                                            .address = address,
                                                            .variable = id.section('.', 1),
                                                            .group = 1,
                                                            .deviceName = device});
        opckvrn::createServerTags(tag);
        return tag;
    }

    // The file written in the application folder.
    QString file(const QString& name, const QByteArray& content) {
        const QString path = appPath(name);
        writeFile(path, content);
        return path;
    }

    // The project file as saved, read back into a fresh collection.
    QStringList savedNames() {
        QStringList out;
        QString path = projectPath;
        const opckvrn::ProjectFile parsed = opckvrn::readProjectFile(path);
        for (const auto& record : parsed.records) {
            out << record.name;
        }
        return out;
    }

    QString projectPath;
};
