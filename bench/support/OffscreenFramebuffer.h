#pragma once
// A square RGBA8 framebuffer object that draw benchmarks render into on the headless context: made and bound
// with the viewport set, then unbound and deleted. The context must be current and gGL loaded.
#include "render/GFXPlatform_GL.h"

class OffscreenFramebuffer {
public:
    void Create(GLsizei size) {
        gGL.GenRenderbuffers(1, &mColor);
        gGL.BindRenderbuffer(GL_RENDERBUFFER, mColor);
        gGL.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size, size);
        gGL.GenFramebuffers(1, &mFramebuffer);
        gGL.BindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
        gGL.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, mColor);
        gGL.Viewport(0, 0, size, size);
    }
    void Destroy() {
        gGL.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gGL.DeleteFramebuffers(1, &mFramebuffer);
        gGL.DeleteRenderbuffers(1, &mColor);
        mFramebuffer = mColor = 0;
    }

private:
    GLuint mColor = 0;
    GLuint mFramebuffer = 0;
};
