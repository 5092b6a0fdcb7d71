#pragma once

class FaceConfig;
class Function;
class LanguageControl;
class MainServices;
class ResControl;

/// What every face is given by the shell when it is built. The services outlive the faces.
struct FaceServices {
    MainServices& main;
    FaceConfig& cfg;
    const LanguageControl& language;
    Function& fun;
    const ResControl& res;
};
