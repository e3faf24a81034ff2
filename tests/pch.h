#pragma once
#include "../src/pch.h"

#include <QSignalSpy>
#include <QTest>
