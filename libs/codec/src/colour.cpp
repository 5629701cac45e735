// Embedded colour profiles: pictures described by a profile other than sRGB are converted to
// sRGB with lcms2, since no output we write carries a profile. Gray pictures stay gray (gray with
// the sRGB curve). A profile that cannot be read, or that does not fit the samples (an RGB
// profile on a gray picture, a CMYK profile on RGB samples), is ignored.
#include <lcms2.h>

#include <cmath>
#include <cstring>

#include "internal.hpp"

namespace quintavel::codec::detail {

namespace {

void silent(cmsContext, cmsUInt32Number, const char*) {}

// One lcms2 context (with its own, silent, error handler) and the objects made in it.
class Lcms {
public:
    Lcms() : ctx_(cmsCreateContext(nullptr, nullptr)) {
        if (ctx_ != nullptr) cmsSetLogErrorHandlerTHR(ctx_, silent);
    }
    ~Lcms() {
        if (transform_ != nullptr) cmsDeleteTransform(transform_);
        for (cmsHPROFILE p : profiles_) {
            if (p != nullptr) cmsCloseProfile(p);
        }
        if (curve_ != nullptr) cmsFreeToneCurve(curve_);
        if (ctx_ != nullptr) cmsDeleteContext(ctx_);
    }
    Lcms(const Lcms&) = delete;
    Lcms& operator=(const Lcms&) = delete;

    cmsContext ctx() const { return ctx_; }
    cmsHPROFILE keep(cmsHPROFILE p) {
        profiles_.push_back(p);
        return p;
    }
    cmsHPROFILE open(std::span<const std::uint8_t> icc) {
        if (ctx_ == nullptr || icc.empty() || icc.size() > MAX_PROFILE) return nullptr;
        return keep(cmsOpenProfileFromMemTHR(ctx_, icc.data(), static_cast<cmsUInt32Number>(icc.size())));
    }
    cmsHPROFILE srgb() { return keep(cmsCreate_sRGBProfileTHR(ctx_)); }
    // Gray with the sRGB curve and a D50 white, as sRGB's own gray axis.
    cmsHPROFILE srgb_gray() {
        if (curve_ == nullptr) curve_ = srgb_curve();
        if (curve_ == nullptr) return nullptr;
        return keep(cmsCreateGrayProfileTHR(ctx_, cmsD50_xyY(), curve_));
    }
    cmsToneCurve* srgb_curve() {
        const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
        return cmsBuildParametricToneCurve(ctx_, 4, params);
    }
    cmsHTRANSFORM make(cmsHPROFILE from, cmsUInt32Number in_type, cmsHPROFILE to, cmsUInt32Number out_type,
                       cmsUInt32Number flags) {
        if (from == nullptr || to == nullptr) return nullptr;
        transform_ = cmsCreateTransformTHR(ctx_, from, in_type, to, out_type, INTENT_PERCEPTUAL, flags);
        return transform_;
    }

    // Real profiles are well under this (large CMYK tables are a few MiB).
    static constexpr std::size_t MAX_PROFILE = std::size_t{32} << 20;

private:
    cmsContext ctx_;
    std::vector<cmsHPROFILE> profiles_;
    cmsToneCurve* curve_ = nullptr;
    cmsHTRANSFORM transform_ = nullptr;
};

bool near_xyz(const cmsCIEXYZ* a, const cmsCIEXYZ* b) {
    constexpr double TOLERANCE = 0.003;
    return a != nullptr && b != nullptr && std::fabs(a->X - b->X) <= TOLERANCE && std::fabs(a->Y - b->Y) <= TOLERANCE &&
           std::fabs(a->Z - b->Z) <= TOLERANCE;
}

// True when the curve is the sRGB curve, within a quarter of an 8-bit step.
bool is_srgb_curve(const cmsToneCurve* curve, const cmsToneCurve* srgb) {
    if (curve == nullptr || srgb == nullptr) return false;
    for (int i = 0; i <= 64; ++i) {
        const float x = static_cast<float>(i) / 64.0f;
        if (std::fabs(cmsEvalToneCurveFloat(curve, x) - cmsEvalToneCurveFloat(srgb, x)) > 0.25f / 255.0f) return false;
    }
    return true;
}

// sRGB by what the profile says, not by its name: its colorants and its three curves match.
// Gray profiles count when their curve is the sRGB curve.
bool describes_srgb(Lcms& lcms, cmsHPROFILE profile) {
    cmsToneCurve* curve = lcms.srgb_curve();
    if (curve == nullptr) return false;
    bool same = false;
    const cmsColorSpaceSignature space = cmsGetColorSpace(profile);
    if (space == cmsSigGrayData) {
        same = cmsIsTag(profile, cmsSigGrayTRCTag) &&
               is_srgb_curve(static_cast<const cmsToneCurve*>(cmsReadTag(profile, cmsSigGrayTRCTag)), curve);
    } else if (space == cmsSigRgbData && cmsIsMatrixShaper(profile)) {
        cmsHPROFILE reference = lcms.srgb();
        same = reference != nullptr;
        const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
        const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
        for (int i = 0; same && i < 3; ++i) {
            same = near_xyz(static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, colorants[i])),
                            static_cast<const cmsCIEXYZ*>(cmsReadTag(reference, colorants[i]))) &&
                   is_srgb_curve(static_cast<const cmsToneCurve*>(cmsReadTag(profile, curves[i])), curve);
        }
    }
    cmsFreeToneCurve(curve);
    return same;
}

// The lcms2 sample type of a layout.
cmsUInt32Number lcms_type(PixelLayout layout) {
    switch (layout) {
    case PixelLayout::Gray8: return TYPE_GRAY_8;
    case PixelLayout::GrayAlpha8: return TYPE_GRAYA_8;
    case PixelLayout::Rgb8: return TYPE_RGB_8;
    case PixelLayout::Rgba8: return TYPE_RGBA_8;
    case PixelLayout::Gray16: return TYPE_GRAY_16;
    case PixelLayout::GrayAlpha16: return TYPE_GRAYA_16;
    case PixelLayout::Rgb16: return TYPE_RGB_16;
    case PixelLayout::Rgba16: return TYPE_RGBA_16;
    case PixelLayout::Rgb32f: return TYPE_RGB_FLT;
    case PixelLayout::Rgba32f: return TYPE_RGBA_FLT;
    }
    return TYPE_RGB_8;
}

}  // namespace

bool convert_to_srgb(Picture& picture, std::span<const std::uint8_t> icc) {
    if (icc.empty() || picture.samples.empty()) return false;
    Lcms lcms;
    cmsHPROFILE from = lcms.open(icc);
    if (from == nullptr) return false;
    const cmsColorSpaceSignature space = cmsGetColorSpace(from);
    const bool gray = is_gray(picture.layout);
    if (space != (gray ? cmsSigGrayData : cmsSigRgbData)) return false;
    if (cmsGetDeviceClass(from) == cmsSigLinkClass || describes_srgb(lcms, from)) return false;
    const cmsUInt32Number type = lcms_type(picture.layout);
    cmsHTRANSFORM transform = lcms.make(from, type, gray ? lcms.srgb_gray() : lcms.srgb(), type,
                                        has_alpha(picture.layout) ? cmsFLAGS_COPY_ALPHA : 0);
    if (transform == nullptr) return false;
    // Row by row through a spare row, so input and output never overlap.
    std::vector<std::uint8_t> row(picture.row_bytes());
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        std::memcpy(row.data(), picture.row(y), row.size());
        cmsDoTransform(transform, row.data(), picture.row(y), picture.width);
    }
    return true;
}

bool profile_is_srgb(std::span<const std::uint8_t> icc) {
    if (icc.empty()) return true;
    Lcms lcms;
    cmsHPROFILE profile = lcms.open(icc);
    return profile == nullptr || describes_srgb(lcms, profile);
}

struct CmykToRgb::State {
    Lcms lcms;
    cmsHTRANSFORM transform = nullptr;
};

CmykToRgb::CmykToRgb(std::span<const std::uint8_t> icc, unsigned bytes, unsigned extra, bool inverted)
    : state_(std::make_unique<State>()) {
    cmsHPROFILE from = state_->lcms.open(icc);
    if (from == nullptr || cmsGetColorSpace(from) != cmsSigCmykData) return;
    cmsUInt32Number type = bytes == 2 ? TYPE_CMYK_16 : TYPE_CMYK_8;
    type |= EXTRA_SH(extra);
    if (inverted) type |= FLAVOR_SH(1);
    state_->transform = state_->lcms.make(from, type, state_->lcms.srgb(), TYPE_RGB_8, 0);
}

CmykToRgb::~CmykToRgb() = default;

bool CmykToRgb::usable() const { return state_->transform != nullptr; }

void CmykToRgb::row(const std::uint8_t* cmyk, std::uint8_t* rgb, std::uint32_t pixels) const {
    cmsDoTransform(state_->transform, cmyk, rgb, pixels);
}

}  // namespace quintavel::codec::detail
