// A stream-level model of the plug-in's block chain, built from the DSP
// components, for checking the plug-in's output bit for bit.
//
// Where the plug-in moves counters around a circular ring, the model keeps
// the whole internal stream since the last reset and reads it back 160
// samples late by index: after a reset it reads 160 zeros and then the new
// stream. Frames are the consecutive 160-sample pieces of that stream.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "compressor/drc_engine.h"
#include "engine/programs.h"
#include "resample/rate_converter.h"
#include "voice/voice_filter.h"

namespace morvox::test {

class ReferenceChain {
public:
    ReferenceChain() { setProgram(0); }

    void setProgram(int index)
    {
        program_ = kBuiltInPrograms[index];
        voice_.setType(program_.filterType);
        suspend();
    }

    void suspend()
    {
        stream_.clear();
        framed_.clear();
        readCount_ = 0;
    }

    /// One host block: returns the n samples the plug-in writes to each
    /// output channel. Long blocks go through in pieces of 2719 samples.
    std::vector<float> process(const float* input, int n)
    {
        std::vector<float> output;
        for (int done = 0; done < n;) {
            const int piece = n - done < 2719 ? n - done : 2719;
            processPiece(input + done, piece, output);
            done += piece;
        }
        return output;
    }

    /// How often each surplus m - n of the converter pair occurred (index
    /// m - n + 3), and how often a block converted to nothing.
    const std::vector<long>& surplusCounts() const { return surplusCounts_; }
    long emptyConversions() const { return emptyConversions_; }

private:
    void processPiece(const float* input, int n, std::vector<float>& output)
    {
        std::vector<float> down(static_cast<std::size_t>(n) + 8);
        int c = 0;
        down_.convertDown(input, n, down.data(), &c);
        for (int i = 0; i < c; ++i)
            stream_.push_back(quantise(down[i]));

        // Frame every complete 160-sample piece of the stream.
        while (framed_.size() + 160 <= stream_.size()) {
            std::int16_t frame[160];
            for (int k = 0; k < 160; ++k)
                frame[k] = stream_[framed_.size() + k];
            if (program_.drc != 0)
                drc_.processFrame(frame, static_cast<std::int16_t>(program_.drc));
            framed_.insert(framed_.end(), frame, frame + 160);
        }

        std::vector<std::int16_t> block(static_cast<std::size_t>(c));
        for (int i = 0; i < c; ++i, ++readCount_)
            block[i] = readCount_ < 160 ? 0 : framed_.at(static_cast<std::size_t>(readCount_ - 160));
        voice_.filterBlock(block.data(), c);

        std::vector<float> gained(static_cast<std::size_t>(c) + 1);
        for (int i = 0; i < c; ++i)
            gained[i] = static_cast<float>(block[i]) * program_.gain / 32768.0f;
        std::vector<float> up(static_cast<std::size_t>(c) * 11 / 4 + 8);
        int m = 0;
        up_.convertUp(gained.data(), c, up.data(), &m);

        if (n > 0 && m == 0)
            ++emptyConversions_;
        else if (n > 0)
            ++surplusCounts_.at(static_cast<std::size_t>(m - n + 3));
        for (int i = 0; i < n; ++i) {
            float y;
            if (m >= n)
                y = up[(m - n) / 2 + i];
            else if (m > 0)
                y = up[i < m ? i : m - 1];
            else
                y = last_;
            output.push_back(y);
        }
        if (n > 0)
            last_ = output.back();
    }

    /// Round half away from zero, saturate; NaN to 0.
    static std::int16_t quantise(float x)
    {
        const double v = static_cast<double>(x) * 32768.0;
        if (v != v)
            return 0;
        const double r = v >= 0 ? v + 0.5 : v - 0.5;
        if (r >= 32767.0)
            return 32767;
        if (r <= -32768.0)
            return -32768;
        return static_cast<std::int16_t>(static_cast<long>(r));
    }

    MorvoxProgram program_{};
    RateConverter down_;
    RateConverter up_;
    VoiceFilter voice_;
    DrcEngine drc_;
    std::vector<std::int16_t> stream_;
    std::vector<std::int16_t> framed_;
    long readCount_ = 0;
    float last_ = 0.0f;
    std::vector<long> surplusCounts_ = std::vector<long>(7, 0);
    long emptyConversions_ = 0;
};

}  // namespace morvox::test
