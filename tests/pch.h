#pragma once
// The test programs' shared precompiled header: what most of them include, read once instead of a
// hundred times.
#include "model/docpaths.h"
#include "pch.h"
#include "platform/docdb/docdb.h"
#include "ui/style.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>
#include <qcoro/qcorotask.h>
