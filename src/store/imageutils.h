#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <optional>

class QWidget;

// Pixel limits the callers pass to FirestoreManager::jpegDataForUpload.
inline constexpr int kProductPictureLimit = 1800;
inline constexpr int kAvatarPictureLimit = 500;
inline constexpr int kLogoPictureLimit = 600;

// Layout width that forms size their controls against (fields are 0.3 of it, 360 px).
inline constexpr int referenceWidth = 1200;

// Size (in device-independent pixels) an upload is scaled to: the longer side becomes
// limit / scale, the shorter one keeps the aspect ratio. Empty for an image without area.
QSizeF uploadTargetSize(QSizeF imageSize, double limit, double scale);

// Backing scale of the primary screen; 1 when there is none (offscreen, tests).
double mainScreenScale();

// JPEG at the encoder's default quality; none when the image is null or encoding fails.
std::optional<QByteArray> jpegData(const QImage &image);

// A new image of exactly width x height pixels (truncated), aspect ratio not kept.
std::optional<QImage> resizedImage(const QImage &image, double width, double height);

// Code 128 of the text's UTF-8 bytes, stretched to 200 x 150. None when the text cannot be encoded.
std::optional<QImage> code128Image(const QString &text);

// The widget's current drawing; none for a widget without area.
std::optional<QImage> snapshotImage(QWidget *widget);
