#!/usr/bin/python3
"""Trains one bundled model and exports it (float and 8-bit variants) into models/.

    /usr/bin/python3 tools/train/train.py text|moire|quad|remosaic [--threads N]
        [--work DIR] [--steps N] [--export-only] [--set KEY=VALUE ...]

Deterministic: the batch of step i is generated from the seed (task seed, i), so a rerun
resumes from the last checkpoint (DIR/<task>/ckpt.pt, every 100 steps) and ends with the
same model. The log goes to stdout: loss, and every 500 steps the validation PSNR against
the baseline (the degraded input; bicubic x2 for the RGB modes). --set overrides one setting
of the task for a trial run (VALUE as JSON, e.g. --set chroma_p=0.5 or --set 'level=[0.3, 1]');
the bundled models use the settings as they stand. Nothing here is used by the library build
or CI.
"""

import argparse
import json
import math
import os
import shutil
import sys
import time

import cv2
import numpy as np
import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import degrade  # noqa: E402
import degrade_alt  # noqa: E402
import degrade_wide  # noqa: E402
import export  # noqa: E402
import nets  # noqa: E402
import rgb_pairs  # noqa: E402
import sources  # noqa: E402
import text_data  # noqa: E402

REPO = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

TASKS = {
    # level_pow > 1 draws more of the severe levels (density rising towards level 1), where
    # a blurred small print is still just legible and the network decides what is read.
    # wide_fonts 1 adds the faces of sources.FONT_WIDE[0] (160 in all), 2 those of [1] too.
    # content "mixed": text_data.MixedPages (layouts in any colours, non-text crops and clean
    # pages as their own targets, a phone's sharpening and tone curve on the photo), fine-tuned
    # from the previous model (init, read from git); ink weighted by its distance from the
    # crop's median (ink_contrast), light ink on dark as much as dark on light.
    # capture_p: the share of samples through the second phone model (capture.py), the rest
    # through degrade.py; l2_weight: a squared error beside the absolute one (softer strokes
    # where the photo is ambiguous); residual_scale: the share of the residual the exported
    # model adds (chosen on b's validation pages). Fine-tuned from the model of 93f46ba.
    # About 0.08 s a step on 3 threads: 52 000 steps in 70 minutes.
    # Off here, for trials with --set: burst_p, the share through the fourth phone model
    # (phone_burst.py); init_scale, the residual scale the init model was exported at (undone
    # on loading); wrong_weight, what a change away from the target costs beyond the rest;
    # mono_p, the share of layout pages in monospace faces alone; keep_steps, steps whose
    # checkpoints are kept as ckpt_STEP.pt beside the running one; phone_c_p, the share of
    # degraded pages from a pool of phone_c_pages pages through the third phone model;
    # phone_e_p and phone_e_pages the same through the fifth, phone_f_p and phone_f_pages through
    # the sixth, phone_g_p and phone_g_pages through the seventh; phone_K_kw, keywords of a pool's
    # phone_capture; fade_p, glare and faded ink (text_data); harm_weight, what a sample the
    # output leaves further from the target than the input was costs beyond the rest.
    "text": dict(seed=47, steps=52000, batch=16, crop=96, lr=5e-4, threads=3, ink_weight=2.0,
                 level=(0.15, 1.0), level_pow=1.0, font_px=(10, 22), grad_weight=0.5,
                 net_args={}, wide_fonts=1, content="mixed", mixed_pages=1500, pages=400,
                 init="93f46ba:models/TextSR/text_enhance_fp.bin", ink_contrast=True,
                 non_text_p=0.2, clean_p=0.1, prose_p=0.25, isp_p=0.3, tone_p=0.3,
                 capture_p=0.5, l2_weight=2.0, residual_scale=0.5),
    "moire": dict(seed=29, steps=7000, batch=12, crop=112, lr=2e-3, threads=3, min_detail=8.0),
    "quad": dict(seed=17, steps=20000, batch=16, crop=128, lr=2e-3, threads=2, min_detail=8.0, net="half",
                 chroma_p=0.5),
    "remosaic": dict(seed=19, steps=12000, batch=16, crop=128, lr=2e-3, threads=2, min_detail=8.0, chroma_p=0.5),
    # The bundled networks fine-tuned on the wide degradations of degrade_wide (generator A),
    # validated on degrade_alt (generator B) as well; channel 3 is the noise left in the frame,
    # with a calibration error of about 15 % (param_jitter, log scale). params: the settings'
    # ParamValue (folded into the 8-bit variant); offsets 0: the library's NV21 output
    # conversion restores what its 8-bit conversions take (src/color/ColorRestore.h).
    "quad_wide": dict(seed=23, steps=12000, batch=16, crop=128, lr=1e-3, threads=2, min_detail=8.0, net="half",
                      chroma_p=0.5, gen="wide", param_jitter=0.15, init="d6ac934:models/RgbSR/rgb_superResolution_fp.bin",
                      params=[0.15, 0.0, 0.0], offsets=[0.0, 0.0]),
    "remosaic_wide": dict(seed=31, steps=10000, batch=16, crop=128, lr=1e-3, threads=1, min_detail=8.0,
                          chroma_p=0.5, gen="wide", param_jitter=0.15,
                          init="d6ac934:models/RgbSR/rgb_superResolution_tele_remosaic_fp.bin",
                          params=[0.33, 0.0, 0.0], offsets=[0.0, 0.0]),
    # quad_wide continued with half of its frames the clean binned frames of degrade_quad (the
    # centre of TeleQuad, which the wide mixture left 0.6 dB behind the bundled model).
    "quad_mix": dict(seed=43, steps=3000, batch=16, crop=128, lr=3e-4, threads=1, min_detail=8.0, net="half",
                     chroma_p=0.5, gen="wide", centre_p=0.5, param_jitter=0.15, init_ckpt="quad_wide/ckpt.pt",
                     params=[0.08, 0.0, 0.0], offsets=[0.0, 0.0]),
    # TeleRemosaic with the two-scale network of TeleQuad, started from the bundled TeleQuad
    # weights (the same architecture): three times the parameters, within the budget.
    "remosaic_half": dict(seed=37, steps=7000, batch=16, crop=128, lr=1e-3, threads=1, min_detail=8.0, net="half",
                          chroma_p=0.5, gen="wide", param_jitter=0.15,
                          init="d6ac934:models/RgbSR/rgb_superResolution_fp.bin", params=[0.33, 0.0, 0.0], offsets=[0.0, 0.0]),
    # The bundled models fine-tuned with the noise channel as an upper bound (rgb_pairs): the
    # frame holds any share of the noise the channel allows, none in a quarter of the frames;
    # generators A and B mixed, clean box-binned frames and colour fills; validated on the
    # third generator (degrade_third), which neither trains.
    # late_step: from that step on the settings of "late" hold (more clean frames: the clean
    # validation gain fell while the noisy ones rose).
    "quad_ub": dict(seed=53, steps=6000, batch=16, crop=128, lr=4e-4, threads=2, min_detail=8.0, net="half",
                    chroma_p=0.5, gen="mix", gen_mix={"A": 0.3, "B": 0.3, "centre": 0.3, "clean": 0.1},
                    fill_p=0.04, param_jitter=0.15, clean_param_max=8.0,
                    init="556b6d0:models/RgbSR/rgb_superResolution_fp.bin",
                    params=[0.08, 0.0, 0.0], offsets=[0.0, 0.0], late_step=2400,
                    late=dict(gen_mix={"A": 0.25, "B": 0.25, "centre": 0.2, "clean": 0.3}, full_p=0.35, clean_p=0.35)),
    "remosaic_ub": dict(seed=59, steps=6000, batch=16, crop=128, lr=4e-4, threads=2, min_detail=8.0, net="half",
                        chroma_p=0.5, gen="mix", gen_mix={"A": 0.45, "B": 0.45, "clean": 0.1},
                        fill_p=0.04, param_jitter=0.15, clean_param_max=8.0,
                        init="556b6d0:models/RgbSR/rgb_superResolution_tele_remosaic_fp.bin",
                        params=[0.33, 0.0, 0.0], offsets=[0.0, 0.0], late_step=2200,
                        late=dict(gen_mix={"A": 0.3, "B": 0.3, "clean": 0.4}, full_p=0.35, clean_p=0.35)),
    # remosaic_ub continued at a low rate with half of its frames clean: at the settings' value
    # it still smoothed clean frames a little (-0.1 dB against bicubic in validation).
    "remosaic_ub2": dict(seed=61, steps=1500, batch=16, crop=128, lr=1.5e-4, threads=2, min_detail=8.0, net="half",
                         chroma_p=0.5, gen="mix", gen_mix={"A": 0.25, "B": 0.25, "clean": 0.5}, full_p=0.3,
                         clean_p=0.4, fill_p=0.04, param_jitter=0.15, clean_param_max=8.0,
                         init_ckpt="remosaic_ub/ckpt.pt", params=[0.33, 0.0, 0.0], offsets=[0.0, 0.0]),
    # The channel as a loose upper bound that the settings can set high: the network has to
    # tell from the frame itself how much of the allowed noise it holds. Clean box-binned
    # frames take channel values up to 1.0 (sigma 16, above any value the settings use), so
    # that a clean frame at the bundled value is a case seen in training (remosaic_ub's
    # clean frames stopped at 0.5, and at 0.6 it smoothed them). ub3 continues remosaic_ub2
    # (the harmless one), ub4 starts from remosaic_half (the one with the gain).
    "remosaic_ub3": dict(seed=67, steps=4000, batch=16, crop=128, lr=3e-4, threads=2, min_detail=8.0, net="half",
                         chroma_p=0.5, gen="mix", gen_mix={"A": 0.3, "B": 0.3, "clean": 0.4}, full_p=0.4,
                         clean_p=0.3, fill_p=0.04, param_jitter=0.15, clean_param_max=16.0,
                         init_ckpt="remosaic_ub2/ckpt.pt", params=[0.6, 0.0, 0.0], offsets=[0.0, 0.0]),
    # remosaic_ub3 continued at a lower rate (its A / B gains were still rising).
    "remosaic_ub5": dict(seed=83, steps=3000, batch=16, crop=128, lr=2e-4, threads=2, min_detail=8.0, net="half",
                         chroma_p=0.5, gen="mix", gen_mix={"A": 0.3, "B": 0.3, "clean": 0.4}, full_p=0.4,
                         clean_p=0.3, fill_p=0.04, param_jitter=0.15, clean_param_max=16.0,
                         init_ckpt="remosaic_ub3/ckpt.pt", params=[0.6, 0.0, 0.0], offsets=[0.0, 0.0]),
    # quad_ub continued (its late mix) with a quarter-resolution branch grown onto it.
    "quad_q": dict(seed=79, steps=4000, batch=16, crop=128, lr=2e-4, threads=1, min_detail=8.0, net="half",
                   quarter=16, grow=True, chroma_p=0.5, gen="mix",
                   gen_mix={"A": 0.25, "B": 0.25, "centre": 0.2, "clean": 0.3}, full_p=0.35, clean_p=0.35,
                   fill_p=0.04, param_jitter=0.15, clean_param_max=8.0, init_ckpt="quad_ub/ckpt.pt",
                   params=[0.08, 0.0, 0.0], offsets=[0.0, 0.0]),
    # The bundled quad_ub continued with TeleQuad's own frames in the majority: clean
    # box-binned frames (35 %, most without the light blur, half binned in linear light as a
    # sensor bins) and degrade_quad's binned frames (25 %); generators A and B keep 40 %.
    "quad_bin": dict(seed=89, steps=4000, batch=16, crop=128, lr=2.5e-4, threads=3, min_detail=8.0, net="half",
                     chroma_p=0.5, gen="mix", gen_mix={"A": 0.2, "B": 0.2, "centre": 0.25, "clean": 0.35},
                     full_p=0.35, clean_p=0.35, fill_p=0.04, param_jitter=0.15, clean_param_max=8.0,
                     clean_blur_p=0.3, clean_linear_p=0.5, init="9aa3974:models/RgbSR/rgb_superResolution_fp.bin",
                     params=[0.08, 0.0, 0.0], offsets=[0.0, 0.0]),
    # quad_bin continued with each crop's error in dB against bicubic's in the loss (db_loss):
    # the measure weighs every photograph alike, the per-pixel loss the detailed crops most,
    # and the hinge makes a crop below bicubic cost three times as much.
    "quad_db": dict(seed=97, steps=4000, batch=16, crop=128, lr=2e-4, threads=3, min_detail=8.0, net="half",
                    chroma_p=0.5, gen="mix", gen_mix={"A": 0.2, "B": 0.2, "centre": 0.25, "clean": 0.35},
                    full_p=0.35, clean_p=0.35, fill_p=0.04, param_jitter=0.15, clean_param_max=8.0,
                    clean_blur_p=0.3, clean_linear_p=0.5, db_weight=0.005, db_hinge=2.0,
                    init_ckpt="quad_bin/ckpt.pt", params=[0.08, 0.0, 0.0], offsets=[0.0, 0.0]),
    # quad_db continued for longer (its clean validation gain was still rising).
    "quad_db2": dict(seed=101, steps=6000, batch=16, crop=128, lr=1.5e-4, threads=2, min_detail=8.0, net="half",
                     chroma_p=0.5, gen="mix", gen_mix={"A": 0.2, "B": 0.2, "centre": 0.25, "clean": 0.35},
                     full_p=0.35, clean_p=0.35, fill_p=0.04, param_jitter=0.15, clean_param_max=8.0,
                     clean_blur_p=0.3, clean_linear_p=0.5, db_weight=0.005, db_hinge=2.0,
                     init_ckpt="quad_db/ckpt.pt", params=[0.08, 0.0, 0.0], offsets=[0.0, 0.0]),
    # quad_db2 continued with generator C in the mix, more of the clean frames binned in linear
    # light (as a sensor sums photons) and fewer of degrade_quad's typical frames, which C's
    # clean-ish frames partly stand in for.
    "quad_c": dict(seed=103, steps=6000, batch=16, crop=128, lr=1.5e-4, threads=3, min_detail=8.0, net="half",
                   chroma_p=0.5, gen="mix", gen_mix={"A": 0.15, "B": 0.15, "C": 0.25, "centre": 0.1, "clean": 0.35},
                   full_p=0.35, clean_p=0.35, fill_p=0.04, param_jitter=0.15, clean_param_max=8.0,
                   clean_blur_p=0.3, clean_linear_p=0.7, db_weight=0.005, db_hinge=2.0,
                   init_ckpt="quad_db2/ckpt.pt", params=[0.08, 0.0, 0.0], offsets=[0.0, 0.0],
                   keep_steps=[3000, 4000, 5000]),
    # quad_c continued with half of its frames clean, half of those binned in linear light (as
    # quad_db2): with C in the mix its gain on clean frames binned in sRGB had fallen by 0.1 dB.
    "quad_c2": dict(seed=107, steps=3000, batch=16, crop=128, lr=1e-4, threads=3, min_detail=8.0, net="half",
                    chroma_p=0.5, gen="mix", gen_mix={"A": 0.1, "B": 0.1, "C": 0.2, "centre": 0.1, "clean": 0.5},
                    full_p=0.35, clean_p=0.35, fill_p=0.04, param_jitter=0.15, clean_param_max=8.0,
                    clean_blur_p=0.3, clean_linear_p=0.5, db_weight=0.005, db_hinge=2.0,
                    init_ckpt="quad_c/ckpt.pt", params=[0.08, 0.0, 0.0], offsets=[0.0, 0.0],
                    keep_steps=[1500, 2000, 2500]),
    # quad_c2 (step 2 500, the bundled TeleQuad) with generator D in the mix beside A, B and C,
    # half of the frames still clean, and a running average of the weights (ema) kept beside
    # them: a step's weights carry the noise of the last batches, their average less of it.
    "quad_d": dict(seed=109, steps=10000, batch=16, crop=128, lr=1.2e-4, threads=3, min_detail=8.0, net="half",
                   chroma_p=0.5, gen="mix", gen_mix={"A": 0.08, "B": 0.08, "C": 0.12, "D": 0.15, "centre": 0.07,
                                                     "clean": 0.5},
                   full_p=0.35, clean_p=0.35, fill_p=0.04, param_jitter=0.15, clean_param_max=8.0,
                   clean_blur_p=0.3, clean_linear_p=0.5, db_weight=0.005, db_hinge=2.0, ema=0.999,
                   init_ckpt="quad_c2/ckpt.pt", params=[0.08, 0.0, 0.0], offsets=[0.0, 0.0],
                   keep_steps=[4000, 6000, 8000]),
    # quad_d (step 10 000) continued with generator E in the mix, and a share of each rendered
    # generator's typical frame (B, C, D and E typical, 3 % each) in place of part of their wide
    # draws: four cameras' everyday frame, the case an unseen camera is likeliest to resemble;
    # the clean frames binned in linear light mostly (as a sensor sums light), a lower rate.
    "quad_e": dict(seed=113, steps=6000, batch=16, crop=128, lr=8e-5, threads=2, min_detail=8.0, net="half",
                   chroma_p=0.5, gen="mix", gen_mix={"A": 0.05, "B": 0.05, "C": 0.07, "D": 0.08, "E": 0.1,
                                                     "B typical": 0.03, "C typical": 0.03, "D typical": 0.03,
                                                     "E typical": 0.03, "centre": 0.03, "clean": 0.5},
                   full_p=0.35, clean_p=0.35, fill_p=0.04, param_jitter=0.15, clean_param_max=8.0,
                   clean_blur_p=0.3, clean_linear_p=0.8, db_weight=0.005, db_hinge=2.0, ema=0.999,
                   init_ckpt="quad_d/ckpt.pt", params=[0.08, 0.0, 0.0], offsets=[0.0, 0.0],
                   keep_steps=[2000, 4000, 5000]),
    # remosaic_ub3 with a quarter-resolution branch (quarter 16: 2.96 GMAC per patch).
    "remosaic_q": dict(seed=73, steps=5000, batch=16, crop=128, lr=3e-4, threads=2, min_detail=8.0, net="half",
                       quarter=16, grow=True, chroma_p=0.5, gen="mix", gen_mix={"A": 0.3, "B": 0.3, "clean": 0.4},
                       full_p=0.4, clean_p=0.3, fill_p=0.04, param_jitter=0.15, clean_param_max=16.0,
                       init_ckpt="remosaic_ub2/ckpt.pt", params=[0.6, 0.0, 0.0], offsets=[0.0, 0.0]),
    "remosaic_ub4": dict(seed=71, steps=6000, batch=16, crop=128, lr=4e-4, threads=2, min_detail=8.0, net="half",
                         chroma_p=0.5, gen="mix", gen_mix={"A": 0.3, "B": 0.3, "clean": 0.4}, full_p=0.4,
                         clean_p=0.3, fill_p=0.04, param_jitter=0.15, clean_param_max=16.0,
                         init="556b6d0:models/RgbSR/rgb_superResolution_tele_remosaic_fp.bin",
                         params=[0.6, 0.0, 0.0], offsets=[0.0, 0.0]),
    # remosaic_ub5 continued with strong noise (35 % of the A and B frames at up to 2.2 times
    # their sensor noise), cell-replication demosaicking for 15 % of A's mosaics and clean
    # frames at channel values up to 1.4, so that a high ParamValue bounds dim-light frames too.
    "remosaic_ub6": dict(seed=89, steps=6000, batch=16, crop=128, lr=2.5e-4, threads=3, min_detail=8.0, net="half",
                         chroma_p=0.5, gen="mix", gen_mix={"A": 0.3, "B": 0.3, "clean": 0.4}, full_p=0.4,
                         clean_p=0.3, fill_p=0.04, param_jitter=0.15, clean_param_max=22.0,
                         noise_boost=(0.35, 2.2), cell_p=0.15, init_ckpt="remosaic_ub5/ckpt.pt",
                         params=[0.6, 0.0, 0.0], offsets=[0.0, 0.0]),
    # remosaic_ub6 continued with the log of each crop's MSE added to the loss, for the smooth
    # clean crops whose small errors the Charbonnier term hardly sees.
    "remosaic_ub7": dict(seed=97, steps=4000, batch=16, crop=128, lr=1.5e-4, threads=3, min_detail=8.0, net="half",
                         chroma_p=0.5, gen="mix", gen_mix={"A": 0.3, "B": 0.3, "clean": 0.4}, full_p=0.4,
                         clean_p=0.3, fill_p=0.04, param_jitter=0.15, clean_param_max=22.0,
                         noise_boost=(0.35, 2.2), cell_p=0.15, psnr_weight=0.01, init_ckpt="remosaic_ub6/ckpt.pt",
                         params=[0.6, 0.0, 0.0], offsets=[0.0, 0.0]),
    # remosaic_ub7 continued with a quarter of the photographs darkened and tinted, clean and
    # noisy alike, so that dark saturated detail is not taken for noise.
    "remosaic_ub8": dict(seed=101, steps=3500, batch=16, crop=128, lr=1.2e-4, threads=3, min_detail=8.0, net="half",
                         chroma_p=0.5, gen="mix", gen_mix={"A": 0.3, "B": 0.3, "clean": 0.4}, full_p=0.4,
                         clean_p=0.3, fill_p=0.04, cast_p=0.25, param_jitter=0.15, clean_param_max=22.0,
                         noise_boost=(0.35, 2.2), cell_p=0.15, psnr_weight=0.01, init_ckpt="remosaic_ub7/ckpt.pt",
                         params=[0.6, 0.0, 0.0], offsets=[0.0, 0.0]),
    # remosaic_ub8 continued with generator C in the mix (A, B and C a fifth each beside the
    # clean frames), its strong noise and tinted photographs kept.
    "remosaic_ub9": dict(seed=103, steps=4500, batch=16, crop=128, lr=1.2e-4, threads=2, min_detail=8.0, net="half",
                         chroma_p=0.5, gen="mix", gen_mix={"A": 0.2, "B": 0.2, "C": 0.2, "clean": 0.4}, full_p=0.4,
                         clean_p=0.3, fill_p=0.04, cast_p=0.25, param_jitter=0.15, clean_param_max=22.0,
                         noise_boost=(0.35, 2.2), cell_p=0.15, psnr_weight=0.01, init_ckpt="remosaic_ub8/ckpt.pt",
                         keep_steps=(1500, 2500, 3500), params=[0.6, 0.0, 0.0], offsets=[0.0, 0.0]),
    # remosaic_ub9 continued with generator D in the mix beside A, B and C, and a tenth of the
    # frames from degrade_remosaic (the mode's typical frame: OpenCV's demosaicking, light
    # sharpening, noise up to the channel), which ub9 had lost late in its run, as it had its
    # clean crops; clean frames 40 % as before, a lower rate.
    "remosaic_ud": dict(seed=107, steps=7000, batch=16, crop=128, lr=1e-4, threads=3, min_detail=8.0, net="half",
                        chroma_p=0.5, gen="mix",
                        gen_mix={"A": 0.12, "B": 0.12, "C": 0.12, "D": 0.14, "remosaic": 0.1, "clean": 0.4},
                        full_p=0.4, clean_p=0.3, fill_p=0.04, cast_p=0.25, param_jitter=0.15, clean_param_max=22.0,
                        noise_boost=(0.35, 2.2), cell_p=0.15, psnr_weight=0.01, init_ckpt="remosaic_ub9/ckpt.pt",
                        keep_steps=(2000, 3500, 5000, 6000), params=[0.6, 0.0, 0.0], offsets=[0.0, 0.0]),
    # remosaic_ud (step 7 000) continued with generator E in the mix beside A-D and
    # degrade_remosaic; half of the clean frames binned in linear light, as a sensor sums
    # photons (D and E bin so: a star on a night sky bins brighter than its sRGB average);
    # the log-MSE term as each crop's dB against bicubic, a crop that ends below bicubic
    # counting four times (db_hinge 3), so that texture the model cannot tell from noise is
    # left as bicubic has it; a running average of the weights kept beside them.
    "remosaic_ue": dict(seed=109, steps=5000, batch=16, crop=128, lr=1e-4, threads=3, min_detail=8.0, net="half",
                        chroma_p=0.5, gen="mix",
                        gen_mix={"A": 0.09, "B": 0.09, "C": 0.1, "D": 0.11, "E": 0.13, "remosaic": 0.08,
                                 "clean": 0.4},
                        full_p=0.4, clean_p=0.3, fill_p=0.04, cast_p=0.25, param_jitter=0.15, clean_param_max=22.0,
                        clean_blur_p=0.3, clean_linear_p=0.5, noise_boost=(0.35, 2.2), cell_p=0.15,
                        db_weight=0.0025, db_hinge=3.0, ema=0.999, init_ckpt="remosaic_ud/ckpt.pt",
                        keep_steps=(2000, 3000, 4000), params=[0.6, 0.0, 0.0], offsets=[0.0, 0.0]),
    # remosaic_ud (step 7 000) continued with generator F (degrade_sixth), its wide frames and
    # its typical one, in the mix beside A-E and degrade_remosaic; the hinge of remosaic_ue
    # halved (db_hinge 1.5: with 3 it bought the clean crops with 0.1 dB of the noisy gain,
    # without it the clean crops fell); a quarter of the noisy frames carry the settings'
    # channel value (sigma 9.6, ParamValue 0.6) whatever noise they hold (param_floor).
    "remosaic_uf": dict(seed=113, steps=5000, batch=16, crop=128, lr=1e-4, threads=3, min_detail=8.0, net="half",
                        chroma_p=0.5, gen="mix",
                        gen_mix={"A": 0.07, "B": 0.07, "C": 0.07, "D": 0.07, "E": 0.1, "F": 0.12,
                                 "F typical": 0.04, "remosaic": 0.06, "clean": 0.4},
                        full_p=0.4, clean_p=0.3, fill_p=0.04, cast_p=0.25, param_jitter=0.15, clean_param_max=22.0,
                        clean_blur_p=0.3, clean_linear_p=0.5, noise_boost=(0.35, 2.2), cell_p=0.15,
                        param_floor=(0.25, 9.6), db_weight=0.0025, db_hinge=1.5, ema=0.999,
                        init_ckpt="remosaic_ud/ckpt.pt", keep_steps=(2000, 3000, 4000),
                        params=[0.6, 0.0, 0.0], offsets=[0.0, 0.0]),
}
# quad_e with each crop's error in dB against bicubic's weighing three times as much (the same
# frames: same seed): the measure is the mean of the photographs' dB, which a smooth, clean crop
# moves as much as a detailed one.
TASKS["quad_e2"] = dict(TASKS["quad_e"], db_weight=0.015)
# quad_e2 (step 6 000) continued with generator F in the mix (its wide draws and its typical
# frame) beside A-E and their typical frames; half of the clean frames binned in linear light
# again (quad_e2's 80 % left sRGB-averaged clean frames' edges too bright: the network cannot
# tell which binning made a frame, so the share sets the compromise), a lower rate.
TASKS["quad_f"] = dict(TASKS["quad_e2"], seed=117, steps=4000, lr=6e-5, threads=3,
                       gen_mix={"A": 0.04, "B": 0.04, "C": 0.05, "D": 0.06, "E": 0.07, "F": 0.09,
                                "B typical": 0.03, "C typical": 0.03, "D typical": 0.03, "E typical": 0.03,
                                "F typical": 0.03, "centre": 0.03, "clean": 0.47},
                       clean_linear_p=0.5, init_ckpt="quad_e2/ckpt.pt", keep_steps=[2000, 3000])
# the same frames from quad_e continued 2 500 steps at clean_linear_p 0.5 (the seventh round's
# probe, which kept the sRGB-binned clean crops): WORK/quad_e_half/ckpt.pt.
TASKS["quad_f2"] = dict(TASKS["quad_f"], init_ckpt="quad_e_half/ckpt.pt")


def rgb_mode(task):
    """'quad' or 'remosaic' for the RGB tasks, None for the others."""
    base = task.split("_")[0]
    return base if base in ("quad", "remosaic") else None


def luma(rgb):
    rgb = rgb.astype(np.float32)
    return 0.299 * rgb[..., 0] + 0.587 * rgb[..., 1] + 0.114 * rgb[..., 2]


def luma_t(x):
    return 0.299 * x[:, 0:1] + 0.587 * x[:, 1:2] + 0.114 * x[:, 2:3]


def charbonnier(a, b):
    return torch.sqrt((a - b) ** 2 + 1e-6).mean()


def db_loss(out, x, y, hinge):
    """Each crop's luma error in dB against bicubic's (the measure, photograph by photograph):
    a smooth crop, where a small error costs many dB, counts as much as a detailed one; with
    hinge, a crop that ends below bicubic costs that much more per dB."""
    bic = F.interpolate(x[:, :3], scale_factor=2, mode="bicubic", align_corners=False).clamp(0, 1)
    def mse(a):
        return ((luma_t(a) - luma_t(y)) ** 2).flatten(1).mean(1) + 1e-6  # about a quarter of an 8-bit level
    db = 10 * torch.log10(mse(out) / mse(bic).detach())
    return (db + hinge * torch.relu(db)).mean()


def augment(img, rng):
    k = int(rng.integers(0, 4))
    img = np.rot90(img, k)
    if rng.random() < 0.5:
        img = img[:, ::-1]
    return np.ascontiguousarray(img)


class Pages:
    """Clean page crops, rendered once per split from the split's texts and fonts."""

    def __init__(self, split, count, seed, font_px=(10, 26), wide_fonts=False):
        rng = np.random.default_rng(seed)
        texts = sources.text_files("train")
        # One text file in 20 renders the validation pages only.
        texts = [t for i, t in enumerate(texts) if (i % 20 == 0) == (split == "val")]
        fonts = sources.font_files("train", wide=wide_fonts)
        self.pages = []
        while len(self.pages) < count:
            text = sources.read_text(texts[int(rng.integers(len(texts)))])
            if len(text.split()) < 30:
                continue
            font = fonts[int(rng.integers(len(fonts)))]
            # Mostly small print, the text a phone camera struggles with.
            lo, hi = font_px
            px = np.exp(rng.uniform(np.log(lo), np.log(hi))) if rng.random() < 0.8 else rng.uniform(hi, 36)
            self.pages.append(degrade.render_page(text, font, rng, size=(384, 384), font_px=int(px)))

    def crop(self, rng, size):
        for _ in range(8):
            p = self.pages[int(rng.integers(len(self.pages)))]
            y, x = rng.integers(0, p.shape[0] - size + 1), rng.integers(0, p.shape[1] - size + 1)
            c = p[y:y + size, x:x + size]
            if c.std() > 20:
                break
        return augment(c, rng) if rng.random() < 0.1 else c.copy()


class Photos:
    """Photograph crops at a random scale (0.5 to 1) with flips and quarter turns."""

    def __init__(self, split, min_detail=0.0):
        self.min_detail = min_detail
        self.images = [sources.load_rgb(p) for p in sources.photo_files(split)]
        self.images = [(rgb, m) for rgb, m in self.images if min(rgb.shape[:2]) >= 160]

    def crop(self, rng, size):
        c = None
        for _ in range(20):
            rgb, mask = self.images[int(rng.integers(len(self.images)))]
            scale = rng.uniform(0.5, 1.0)
            src = int(math.ceil(size / scale))
            h, w = rgb.shape[:2]
            if src > min(h, w):
                src, scale = min(h, w), size / min(h, w)
            y, x = int(rng.integers(0, h - src + 1)), int(rng.integers(0, w - src + 1))
            if not mask[y:y + src, x:x + src].all():
                continue
            c = rgb[y:y + src, x:x + src]
            if src != size:
                c = cv2.resize(c, (size, size), interpolation=cv2.INTER_AREA)
            # Flat crops (sky, walls) teach nothing about detail: keep few of them.
            if self.min_detail <= 0 or np.abs(cv2.Laplacian(luma(c), cv2.CV_32F)).mean() >= self.min_detail \
                    or rng.random() < 0.1:
                break
        if c is None:  # no opaque crop found: take the first image's corner
            c = cv2.resize(self.images[0][0][:size, :size], (size, size))
        return augment(c, rng)


def make_pair(task, data, rng, cfg, crop):
    """One training pair: (network input CHW float, target CHW float)."""
    if task == "text" and hasattr(data, "pair"):
        return data.pair(rng, crop)
    if task == "text":
        clean = data.crop(rng, crop)
        lo, hi = cfg.get("level", (0.0, 1.0))
        level = lo + (hi - lo) * rng.random() ** (1.0 / cfg.get("level_pow", 1.0))
        bad = degrade.degrade_text(clean, rng, level=level)
        return bad[None] / 255.0, clean[None] / 255.0
    hr = data.crop(rng, crop)
    if task == "moire":
        # Now and then a faint moire, so that the network also learns to leave detail alone.
        strength = rng.uniform(0.6, 1.0) if rng.random() < 0.8 else rng.uniform(0.0, 0.6)
        bad = degrade.make_moire(hr, rng, strength=strength)
        return luma(bad)[None] / 255.0, luma(hr)[None] / 255.0
    mode = rgb_mode(task)
    if cfg.get("gen") == "mix":
        hr, lr, noise = rgb_pairs.frame(hr, mode, rng, cfg)
    elif cfg.get("gen") == "clean":
        # The do-no-harm case: a box-binned frame without noise, the channel at the settings' value.
        lr = cv2.resize(hr.astype(np.float32), (hr.shape[1] // 2, hr.shape[0] // 2), interpolation=cv2.INTER_AREA)
        lr, noise = np.clip(np.round(lr), 0, 255).astype(np.uint8), cfg["params"][0] * degrade.NOISE_UNIT
    elif cfg.get("gen") == "third":
        import degrade_third
        s = degrade_third.draw(mode, rng)
        lr, noise = degrade_third.render_with_level(hr, s, int(rng.integers(1 << 31)))
    elif cfg.get("gen") == "wide" and rng.random() < cfg.get("centre_p", 0.0):
        noise = rng.uniform(*degrade.QUAD_NOISE)
        lr = degrade.degrade_quad(hr, rng, noise=noise)
    elif cfg.get("gen") == "wide":
        lr, noise = degrade_wide.frame(hr, mode, rng)
        noise *= float(np.exp(rng.normal(0.0, cfg.get("param_jitter", 0.0))))
    elif cfg.get("gen") == "alt":
        s = degrade_alt.draw(mode, rng)
        lr, noise = degrade_alt.render_with_level(hr, s, int(rng.integers(1 << 31)))
    else:
        lo, hi = degrade.QUAD_NOISE if task == "quad" else degrade.REMOSAIC_NOISE
        noise = rng.uniform(lo, hi)
        fn = degrade.degrade_quad if task == "quad" else degrade.degrade_remosaic
        lr = fn(hr, rng, noise=noise)
    # NV12/NV21 frames reach the network with subsampled chroma, 16-bit RGB frames without.
    p = cfg.get("chroma_p", 1.0)
    if p >= 1.0 or (p > 0.0 and rng.random() < p):
        lr = degrade.yuv420_roundtrip(lr)
    x = np.zeros((6,) + lr.shape[:2], np.float32)
    x[:3] = lr.transpose(2, 0, 1) / 255.0
    x[3] = degrade.noise_param(noise)
    return x, hr.transpose(2, 0, 1) / 255.0


def batch(task, data, seed, step, cfg):
    rng = np.random.default_rng([seed, step])
    xs, ys = zip(*(make_pair(task, data, rng, cfg, cfg["crop"]) for _ in range(cfg["batch"])))
    return torch.from_numpy(np.stack(xs).astype(np.float32)), torch.from_numpy(np.stack(ys).astype(np.float32))


def make_net(task, cfg):
    if task == "text":
        return nets.TextScaleNet(**cfg.get("net_args", {}))
    if task == "moire":
        return nets.MoireNet()
    if cfg.get("net") == "half":
        return nets.RgbHalfNet(s=cfg.get("s", 16), g=cfg.get("g", 32), low=cfg.get("low", 2),
                               post=cfg.get("post", 1), quarter=cfg.get("quarter", 0))
    return nets.RgbSRNet(maps=cfg.get("maps", 3))


def load_onnx_weights(net, path):
    """Starts `net` from an exported float model of the same architecture (a file, or
    COMMIT:PATH read from git; the initializers
    carry the parameter names; the masks of the unused channels are 1 where weights live)."""
    import onnx
    from onnx import numpy_helper
    init = {i.name: numpy_helper.to_array(i) for i in onnx.load_from_string(text_data._read_spec(path)).graph.initializer}
    state = net.state_dict()
    for k in state:
        if k in init:
            state[k] = torch.from_numpy(init[k].copy())
        elif not k.startswith("mask_"):
            sys.exit(f"{path} has no {k}: another architecture")
    net.load_state_dict(state)


def psnr(a, b):
    mse = float(np.mean((np.clip(a, 0, 1) - b) ** 2))
    return 10 * math.log10(1.0 / max(mse, 1e-12))


def validate(task, net, val):
    """Mean luma PSNR of the network and of the baseline over the validation pairs."""
    got, base = [], []
    with torch.no_grad():
        for x, y in val:
            out = net(torch.from_numpy(x[None])).numpy()[0]
            if task in ("text", "moire"):
                got.append(psnr(out[0], y[0]))
                base.append(psnr(x[0], y[0]))
            else:
                lr = (x[:3].transpose(1, 2, 0) * 255.0)
                bic = cv2.resize(lr, (lr.shape[1] * 2, lr.shape[0] * 2), interpolation=cv2.INTER_CUBIC) / 255.0
                yl = luma(y.transpose(1, 2, 0))
                got.append(psnr(luma(out.transpose(1, 2, 0)), yl))
                base.append(psnr(luma(bic), yl))
    return float(np.mean(got)), float(np.mean(base))


def apply_overrides(cfg, pairs):
    """The --set KEY=VALUE overrides of a trial run (VALUE as JSON) applied to cfg."""
    for kv in pairs:
        k, v = kv.split("=", 1)
        cfg[k] = json.loads(v)
    return cfg


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("task", choices=sorted(TASKS))
    ap.add_argument("--threads", type=int, default=None)
    ap.add_argument("--work", default="/tmp/varelo_train")
    ap.add_argument("--steps", type=int, default=None)
    ap.add_argument("--export-only", action="store_true")
    ap.add_argument("--set", action="append", default=[], metavar="KEY=VALUE",
                    help="override a task setting for an experiment (VALUE as JSON), e.g. net=\"half\"")
    ap.add_argument("--repo", default=REPO, help="write the models under REPO/models")
    args = ap.parse_args()
    task, cfg = args.task, dict(TASKS[args.task])
    if args.steps:
        cfg["steps"] = args.steps
    apply_overrides(cfg, args.set)
    torch.set_num_threads(args.threads or cfg["threads"])
    cv2.setNumThreads(1)
    torch.manual_seed(cfg["seed"])
    work = os.path.join(args.work, task)
    os.makedirs(work, exist_ok=True)
    ckpt_path = os.path.join(work, "ckpt.pt")

    net = make_net(task, cfg)
    opt = torch.optim.Adam(net.parameters(), lr=cfg["lr"])
    step, elapsed, history = 0, 0.0, []
    ema = None
    if task == "text" and cfg.get("init") and not os.path.isfile(ckpt_path):
        text_data.load_init(net, cfg["init"])
        text_data.scale_residual(net, 1.0 / cfg.get("init_scale", 1.0))
        print(f"starting from the weights of {cfg['init']}", flush=True)
    if os.path.isfile(ckpt_path):
        ck = torch.load(ckpt_path)
        try:
            net.load_state_dict(ck["model"])
        except RuntimeError:
            sys.exit(f"{ckpt_path} holds another network than {type(net).__name__}: "
                     "move it away or train in another --work directory")
        opt.load_state_dict(ck["opt"])
        step, elapsed, history = ck["step"], ck["elapsed"], ck["history"]
        ema = ck.get("ema")
        print(f"resumed at step {step}", flush=True)
    elif cfg.get("init_ckpt"):
        # grow: layers the start does not have (nets.RgbHalfNet's quarter branch) keep their
        # initialisation, which leaves the function as it was.
        missing = net.load_state_dict(torch.load(os.path.join(args.work, cfg["init_ckpt"]))["model"],
                                      strict=not cfg.get("grow")).missing_keys
        print(f"starting from {cfg['init_ckpt']}" + (f", new: {missing}" if missing else ""), flush=True)
    elif cfg.get("init") and task != "text":  # the text model's start is load_init's above
        load_onnx_weights(net, cfg["init"] if ":" in cfg["init"] else os.path.join(REPO, "models", "RgbSR", cfg["init"]))
        print(f"starting from the weights of {cfg['init']}", flush=True)

    if task == "text":
        fpx, wide = tuple(cfg.get("font_px", (10, 26))), cfg.get("wide_fonts", False)
        if cfg.get("content") == "mixed":
            data = text_data.MixedPages("train", cfg.get("mixed_pages", 1200), cfg["seed"], fpx, wide, cfg,
                                        Pages("train", cfg.get("pages", 400), cfg["seed"], fpx, wide))
            vdata = text_data.MixedPages("val", 48, cfg["seed"] + 1, fpx, wide, cfg)
        else:
            data = Pages("train", cfg.get("pages", 400), cfg["seed"], fpx, wide)
            vdata = Pages("val", 24, cfg["seed"] + 1, fpx, wide)
    else:
        detail = cfg.get("min_detail", 0.0)
        data, vdata = Photos("train", detail), Photos("val")
    vrng = np.random.default_rng(cfg["seed"] + 1000)
    vcrop = 128 if task == "text" else 192
    val = [make_pair(task, vdata, vrng, cfg, vcrop) for _ in range(48)]
    val = [(x.astype(np.float32), y.astype(np.float32)) for x, y in val]
    val_alt, extra = [], []
    if cfg.get("gen") in ("wide", "mix"):
        # The same photographs through the generator not trained on.
        arng = np.random.default_rng(cfg["seed"] + 2000)
        other = "alt" if cfg["gen"] == "wide" else "third"
        if other == "third" and not os.path.isfile(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                "degrade_third.py")):
            other = "alt"
        print(f"validation on the generator {other}", flush=True)
        val_alt = [make_pair(task, vdata, arng, dict(cfg, gen=other), vcrop) for _ in range(48)]
        val_alt = [(x.astype(np.float32), y.astype(np.float32)) for x, y in val_alt]
    if cfg.get("gen") == "mix":
        # Clean frames at the settings' value: the gain must not fall below bicubic's.
        crng = np.random.default_rng(cfg["seed"] + 3000)
        extra = [("clean", [make_pair(task, vdata, crng, dict(cfg, gen="clean", chroma_p=0.0), vcrop)
                            for _ in range(24)])]
    macs = nets.macs_per_pixel(net, (1, 6 if rgb_mode(task) else 1, 64, 64))
    params = sum(p.numel() for p in net.parameters())
    print(f"{task}: {params} parameters, {macs:.0f} MAC per input pixel, "
          f"{macs * 488 * 488 / 1e9:.2f} GMAC per 488x488 patch", flush=True)

    if cfg.get("ema") and ema is None:
        ema = {k: v.detach().clone() for k, v in net.state_dict().items()}

    t0 = time.time() - elapsed
    if step == 0 and val_alt:
        # The starting point on both generators, before any step.
        for name, pairs in [("own", val), ("other generator", val_alt)] + extra:
            got, base = validate(task, net, pairs)
            print(f"val ({name}) step 0: {got:.2f} dB, baseline {base:.2f} dB, gain {got - base:+.2f} dB",
                  flush=True)
    while step < cfg["steps"] and not args.export_only:
        frac = step / cfg["steps"]
        lr = cfg["lr"] * (min(1.0, (step + 1) / 200) * (0.02 + 0.98 * 0.5 * (1 + math.cos(math.pi * frac))))
        for g in opt.param_groups:
            g["lr"] = lr
        x, y = batch(task, data, cfg["seed"], step, dict(cfg, **cfg["late"]) if step >= cfg.get("late_step", 1 << 30) else cfg)
        out = net(x)
        if task == "text":
            # Weighting dark target pixels makes the glyphs count more than the paper, but it
            # also moves the optimum of an unsure pixel towards ink (bold, merged letters).
            w = 1 + cfg.get("ink_weight", 0.0) * (1 - y)
            if cfg.get("ink_contrast"):
                # Ink of any polarity: the distance from the crop's median (its ground).
                w = 1 + cfg["ink_weight"] * (y - y.flatten(1).median(1).values.view(-1, 1, 1, 1)).abs()
            loss = (torch.sqrt((out - y) ** 2 + 1e-6) * w).mean()
            if cfg.get("l2_weight"):
                # A squared term takes over from the absolute one where the error is large
                # (beyond 1 / (2 l2_weight)): where the photo leaves a stroke ambiguous, the
                # optimum moves from the likeliest glyph towards the mean, a softer stroke,
                # rather than a crisp wrong character.
                loss = loss + cfg["l2_weight"] * (((out - y) ** 2) * w).mean()
            if cfg.get("wrong_weight"):
                # A change away from the target (ink where the page has paper, paper where it
                # has ink) costs more than a change that falls short of it: a soft stroke is
                # cheaper than a crisp wrong one.
                dy = y - x
                wrong = torch.relu(-(out - x) * torch.sign(dy)) * (dy.abs() > 0.02)
                loss = loss + cfg["wrong_weight"] * (wrong * w).mean()
            if cfg.get("harm_weight"):
                # Do no harm: the part of a sample's error beyond the degraded input's own
                # error costs harm_weight times more. Where the photo already reads (the input
                # near the target) any change is such harm, and where the network is unsure the
                # optimum leans towards leaving the input as it is rather than towards a guess.
                harm = torch.relu((out - y).abs() - (x - y).abs())
                loss = loss + cfg["harm_weight"] * (harm * w).mean()
            if cfg.get("grad_weight"):
                # Edges: the strokes' outlines decide the letter (an e against an o).
                for dim in (2, 3):
                    do, dy = torch.diff(out, dim=dim), torch.diff(y, dim=dim)
                    loss = loss + cfg["grad_weight"] * torch.sqrt((do - dy) ** 2 + 1e-6).mean()
        else:
            loss = charbonnier(out, y)
        if rgb_mode(task):
            # Luma carries the detail (and the measure); chroma comes subsampled in anyway.
            loss = loss * 0.25 + charbonnier(luma_t(out), luma_t(y))
            if cfg.get("db_weight"):
                loss = loss + cfg["db_weight"] * db_loss(out, x, y, cfg.get("db_hinge", 0.0))
            if cfg.get("psnr_weight"):
                # The log of each crop's luma MSE (its PSNR, up to a factor): a smooth, clean
                # crop, whose error is small, counts as much as a noisy one, as in the measure.
                mse = ((luma_t(out) - luma_t(y)) ** 2).flatten(1).mean(1)
                loss = loss + cfg["psnr_weight"] * torch.log(mse + 1e-6).mean()
        opt.zero_grad()
        loss.backward()
        opt.step()
        step += 1
        if ema is not None:
            with torch.no_grad():
                for k, v in net.state_dict().items():
                    if v.dtype.is_floating_point:
                        ema[k].mul_(cfg["ema"]).add_(v, alpha=1.0 - cfg["ema"])
                    else:
                        ema[k].copy_(v)
        if step % 50 == 0:
            print(f"step {step} loss {loss.item():.5f} lr {lr:.2e} {time.time() - t0:.0f}s", flush=True)
        if step % 500 == 0 or step == cfg["steps"]:
            got, base = validate(task, net, val)
            history.append(dict(step=step, psnr=got, baseline=base, seconds=time.time() - t0))
            print(f"val step {step}: {got:.2f} dB, baseline {base:.2f} dB, gain {got - base:+.2f} dB",
                  flush=True)
            if val_alt:
                got, base = validate(task, net, val_alt)
                history[-1].update(alt_psnr=got, alt_baseline=base)
                print(f"val (other generator) step {step}: {got:.2f} dB, baseline {base:.2f} dB, "
                      f"gain {got - base:+.2f} dB", flush=True)
            for name, pairs in extra:
                got, base = validate(task, net, pairs)
                history[-1].update({f"{name}_psnr": got, f"{name}_baseline": base})
                print(f"val ({name}) step {step}: {got:.2f} dB, baseline {base:.2f} dB, gain {got - base:+.2f} dB",
                      flush=True)
        if step % 100 == 0 or step == cfg["steps"]:
            tmp = ckpt_path + ".tmp"
            torch.save(dict(model=net.state_dict(), opt=opt.state_dict(), step=step,
                            elapsed=time.time() - t0, history=history, ema=ema), tmp)
            os.replace(tmp, ckpt_path)
            if step in cfg.get("keep_steps", ()) or (ema is not None and step == cfg["steps"]):
                # A copy of this step's checkpoint, for choosing the step afterwards; the
                # averaged weights in a checkpoint of their own (ckpt_STEP_ema.pt), which
                # loads, resumes and exports as any other.
                shutil.copyfile(ckpt_path, os.path.join(work, f"ckpt_{step}.pt"))
                if ema is not None:
                    torch.save(dict(model=ema, opt=opt.state_dict(), step=step, elapsed=time.time() - t0,
                                    history=history, ema=ema), os.path.join(work, f"ckpt_{step}_ema.pt"))

    net.eval()
    if task == "text":
        # residual_scale < 1: the exported model adds that share of what it learnt to add.
        text_data.scale_residual(net, cfg.get("residual_scale", 1.0))
    info = dict(task=task, cfg=cfg, steps=step, seconds=round(time.time() - t0 if not args.export_only else elapsed),
                params=params, macs_per_pixel=round(macs), history=history[-3:])
    # The 8-bit text model calibrates its activation ranges on the prose pages: the mixed
    # content's wider ranges (light on dark, non-text) cost it 0.5 dB and left white dark.
    cdata = data.prose if task == "text" and hasattr(data, "prose") else data
    calib = [batch(task, cdata, cfg["seed"] + 7, i, cfg)[0] for i in range(4)]
    export.export_task(rgb_mode(task) or task, net, calib, args.repo, params=cfg.get("params"),
                       offsets=cfg.get("offsets"))
    with open(os.path.join(work, "summary.json"), "w") as f:
        json.dump(info, f, indent=1)
    print(json.dumps(info), flush=True)


if __name__ == "__main__":
    main()
