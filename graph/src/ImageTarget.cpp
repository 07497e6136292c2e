/*
 * Draws into white RGB32 pages of one size carrying the given resolution; each new document or
 * page appends an image and points the painter at it, and Images ends painting before handing them
 * out.
 */
#include "nodars/ImageTarget.h"

namespace nodars {

// Like a memory bitmap, the first page is there before anything is drawn.
ImageTarget::ImageTarget(QSize pageSize, int dpi) : mSize(pageSize), mDpi(dpi) {
    // The painter that AddPage begins is ended at once; Painter begins it again when drawing
    // starts.
    AddPage();
    mPainter.end();
}

ImageTarget::~ImageTarget() {
    if (mPainter.isActive()) mPainter.end();
}

void ImageTarget::AddPage() {
    if (mPainter.isActive()) mPainter.end();
    QImage page(mSize, QImage::Format_RGB32);
    page.fill(Qt::white);
    // Dots per inch to dots per metre: 96 gives 96 / 0.0254 = 3779.53, rounded to 3780.
    const int dpm = int(mDpi / 0.0254 + 0.5);
    page.setDotsPerMeterX(dpm);
    page.setDotsPerMeterY(dpm);
    mImages.push_back(page);
    mPainter.begin(&mImages.back());
}

QPainter* ImageTarget::Painter() {
    if (!mPainter.isActive()) mPainter.begin(&mImages.back());
    return mPainter.isActive() ? &mPainter : nullptr;
}

const std::vector<QImage>& ImageTarget::Images() {
    if (mPainter.isActive()) mPainter.end();
    return mImages;
}

bool ImageTarget::BeginDocument(const QString&) {
    if (mPainter.isActive()) mPainter.end();
    mImages.clear();
    AddPage();
    return true;
}

bool ImageTarget::NextPage() {
    AddPage();
    return true;
}

void ImageTarget::EndDocument() {
    if (mPainter.isActive()) mPainter.end();
}

}  // namespace nodars
