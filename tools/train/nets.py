"""The network architectures of the bundled models (PyTorch), ReLU and plain convolutions
only, so that OpenCV DNN 4.6 imports their ONNX export and runs it fast.

All take NCHW float samples in [0, 1] with free N, H and W; TextScaleNet and MoireNet need
H and W multiples of 4 (the library's 488 x 488 patches are).

    TextScaleNet, MoireNet  1 -> 1 channel, same size: input + a correction from a
              three-scale network (ThreeScaleNet) that does most of its work at a quarter of
              the resolution, where the same MACs buy sixteen times the parameters and a
              wide view; the moire network has one more convolution at half resolution on
              either side of the quarter-resolution layers. The text network trains its
              upsampling layers as 1x1 convolutions and pixel shuffles (3.5 times faster
              steps); the moire network was trained with plain ConvTransposes and keeps them,
              so that a rerun reproduces the bundled file
    RgbSRNet  3 image (+ K parameter) channels -> 3 channels at twice the size: a learned
              ConvTranspose that starts as bilinear upsampling of the image, plus details
              from a small feature network. Parameter channel 0 is the noise level; the
              others are wired with weight 0.
    RgbHalfNet the same ends around a two-scale feature network: a stride-2 convolution,
              3x3 layers at half resolution (four times cheaper, a wider view) and a
              ConvTranspose back, added to the full-resolution features.
    MoireRGBNet, MoireRGBWideNet  3 -> 3 channels, same size (H and W multiples of 8): input
              + a correction from four scales (full to 1/8); the wide one adds two dilated
              convolutions at 1/8 that widen its receptive field from 74 to 170 pixels.

macs_per_pixel(net, channels) counts multiply-accumulates per input pixel.
"""

import copy

import torch
import torch.nn as nn
import torch.nn.functional as F


def _conv(cin, cout, k=3, stride=1):
    return nn.Conv2d(cin, cout, k, stride=stride, padding=k // 2)


def _up2(m, x, shuffle):
    """A 2x2 stride-2 ConvTranspose `m` applied to x. With shuffle, computed as the same
    weights in a 1x1 convolution to 4x the channels and a pixel shuffle: the same function,
    several times faster to train in PyTorch on the CPU than its ConvTranspose. The export
    (eval mode) keeps the ConvTranspose, which OpenCV DNN runs fast and DepthToSpace not."""
    if not shuffle:
        return m(x)
    cin, cout = m.weight.shape[:2]
    w = m.weight.permute(1, 2, 3, 0).reshape(cout * 4, cin, 1, 1)
    return F.pixel_shuffle(F.conv2d(x, w, m.bias.repeat_interleave(4)), 2)


class ThreeScaleNet(nn.Module):
    """Residual, three scales, 1 -> 1 channel: full res conv 1->f; half: conv f->g /2 (then
    conv g->g with pre); quarter: conv g->h /2, `low` convs h->h; back up by 2x2
    ConvTransposes with the skips of each scale added (a conv g->g after the first with mid);
    full res: conv f->1 added to the input. The layers are created in the order they run, so
    a seed gives the same start to every configuration's shared layers. shuffle trains the
    ConvTransposes as 1x1 convolutions and pixel shuffles (_up2)."""

    def __init__(self, f, g, h, low, pre=False, mid=False, shuffle=False):
        super().__init__()
        self.shuffle = shuffle
        self.head = _conv(1, f)
        self.down1 = _conv(f, g, stride=2)
        self.pre = _conv(g, g) if pre else None
        self.down2 = _conv(g, h, stride=2)
        self.low = nn.ModuleList([_conv(h, h) for _ in range(low)])
        self.up2 = nn.ConvTranspose2d(h, g, 2, stride=2)
        self.mid = _conv(g, g) if mid else None
        self.up1 = nn.ConvTranspose2d(g, f, 2, stride=2)
        self.tail = _conv(f, 1)
        nn.init.zeros_(self.tail.weight)
        nn.init.zeros_(self.tail.bias)

    def forward(self, x):
        shuffle = self.shuffle and self.training
        f0 = F.relu(self.head(x))
        d1 = F.relu(self.down1(f0))
        if self.pre is not None:
            d1 = F.relu(self.pre(d1))
        d2 = F.relu(self.down2(d1))
        for m in self.low:
            d2 = F.relu(m(d2))
        u1 = F.relu(_up2(self.up2, d2, shuffle) + d1)
        if self.mid is not None:
            u1 = F.relu(self.mid(u1))
        u0 = F.relu(_up2(self.up1, u1, shuffle) + f0)
        return x + self.tail(u0)


class TextScaleNet(ThreeScaleNet):
    """Most of the work at a quarter of the resolution, where the same MACs buy sixteen times
    the parameters and a wide view of every glyph."""

    def __init__(self, f=16, g=32, h=72, low=3, shuffle=True):
        super().__init__(f, g, h, low, shuffle=shuffle)


class MoireNet(ThreeScaleNet):
    def __init__(self, f=16, g=32, h=48, low=2):
        super().__init__(f, g, h, low, pre=True, mid=True)


def _bilinear_kernel():
    k = torch.tensor([0.25, 0.75, 0.75, 0.25])
    return torch.outer(k, k)


class _RgbBase(nn.Module):
    """Shared ends of the RGB networks: a first convolution over image and parameter
    channels, and a learned 2x ConvTranspose over the features and the input image that
    starts as bilinear upsampling. params parameter channels come in; used_params of them
    are read, the others (and every parameter channel at the output) have weight 0."""

    def __init__(self, params, used_params, head, feat):
        super().__init__()
        self.cin = 3 + params
        self.head = _conv(self.cin, head)
        self.up = nn.ConvTranspose2d(feat + self.cin, 3, 4, stride=2, padding=1)
        mask_head = torch.ones(1, self.cin, 1, 1)
        mask_head[:, 3 + used_params:] = 0
        self.register_buffer("mask_head", mask_head)
        mask_up = torch.ones(feat + self.cin, 1, 1, 1)
        mask_up[feat + 3:] = 0
        self.register_buffer("mask_up", mask_up)
        with torch.no_grad():
            self.up.weight.mul_(0.1)
            for c in range(3):
                self.up.weight[feat + c] = 0
                self.up.weight[feat + c, c] = _bilinear_kernel()
            self.up.bias.zero_()

    def body(self, f):
        raise NotImplementedError

    def forward(self, x):
        wh = self.head.weight if self.mask_head is None else self.head.weight * self.mask_head
        wu = self.up.weight if self.mask_up is None else self.up.weight * self.mask_up
        f = self.body(F.relu(F.conv2d(x, wh, self.head.bias, padding=1)))
        return F.conv_transpose2d(torch.cat([f, x], 1), wu, self.up.bias, stride=2, padding=1)

    def plain(self, fixed_params=None):
        """A copy for export: masks baked into the weights; with fixed_params, the parameter
        channels folded into the first bias (3 input channels, for the 8-bit variant)."""
        net = copy.deepcopy(self)
        feat = net.up.weight.shape[0] - net.cin
        with torch.no_grad():
            wh = net.head.weight * net.mask_head
            wu = net.up.weight * net.mask_up
            bh = net.head.bias.clone()
            if fixed_params is not None:
                p = torch.tensor(fixed_params, dtype=torch.float32).view(1, -1, 1, 1)
                bh += (wh[:, 3:] * p).sum(dim=(1, 2, 3))
                wh, wu = wh[:, :3], wu[:feat + 3]
            net.head = nn.Conv2d(wh.shape[1], wh.shape[0], 3, padding=1)
            net.head.weight.copy_(wh)
            net.head.bias.copy_(bh)
            up = nn.ConvTranspose2d(wu.shape[0], 3, 4, stride=2, padding=1)
            up.weight.copy_(wu)
            up.bias.copy_(net.up.bias)
            net.up = up
        net.mask_head = None
        net.mask_up = None
        return net


class RgbSRNet(_RgbBase):
    """Features at the input resolution: 3x3, 1x1 shrink, maps x 3x3."""

    def __init__(self, params=3, used_params=1, f=32, s=16, maps=3):
        super().__init__(params, used_params, f, s)
        self.shrink = _conv(f, s, k=1)
        self.maps = nn.ModuleList([_conv(s, s) for _ in range(maps)])

    def body(self, f):
        f = F.relu(self.shrink(f))
        for m in self.maps:
            f = F.relu(m(f))
        return f


class RgbHalfNet(_RgbBase):
    """Features: 3x3, 1x1 shrink, then a half-resolution branch (stride-2 3x3 s->g, low x
    3x3 g->g, 2x2 ConvTranspose g->s) added to the shrunk features, then post x 3x3 s->s."""

    def __init__(self, params=3, used_params=1, f=32, s=16, g=32, low=2, post=1, quarter=0):
        super().__init__(params, used_params, f, s)
        self.shrink = _conv(f, s, k=1)
        self.down = _conv(s, g, stride=2)
        self.low = nn.ModuleList([_conv(g, g) for _ in range(low)])
        self.back = nn.ConvTranspose2d(g, s, 2, stride=2)
        self.post = nn.ModuleList([_conv(s, s) for _ in range(post)])
        # quarter > 0: a quarter-resolution branch of that width (stride-2 3x3, one 3x3, 2x2
        # ConvTranspose back) added to the half-resolution features before the low layers: a
        # view twice as wide, for telling noise from fine detail. Its way back starts at zero,
        # so that a grown network starts as the one it grew from.
        self.quarter = None
        if quarter:
            self.quarter = nn.ModuleList([_conv(g, quarter, stride=2), _conv(quarter, quarter),
                                          nn.ConvTranspose2d(quarter, g, 2, stride=2)])
            nn.init.zeros_(self.quarter[2].weight)
            nn.init.zeros_(self.quarter[2].bias)

    def body(self, f):
        f = F.relu(self.shrink(f))
        d = F.relu(self.down(f))
        if self.quarter is not None:
            q = F.relu(self.quarter[1](F.relu(self.quarter[0](d))))
            d = F.relu(d + self.quarter[2](q))
        for m in self.low:
            d = F.relu(m(d))
        f = F.relu(self.back(d) + f)
        for m in self.post:
            f = F.relu(m(f))
        return f


def macs_per_pixel(net, shape):
    """Multiply-accumulates per input pixel for an input of shape (1, C, H, W)."""
    total = [0]

    def hook(mod, inp, out):
        if isinstance(mod, nn.Conv2d):
            k = mod.weight.shape[1] * mod.weight.shape[2] * mod.weight.shape[3]
            total[0] += out.numel() * k
        elif isinstance(mod, nn.ConvTranspose2d):
            total[0] += inp[0].numel() * mod.weight.shape[1] * mod.weight.shape[2] * mod.weight.shape[3]

    hs = [m.register_forward_hook(hook) for m in net.modules() if isinstance(m, (nn.Conv2d, nn.ConvTranspose2d))]
    # In eval mode, as exported: training may compute a layer functionally (ThreeScaleNet).
    was_training = net.training
    net.eval()
    with torch.no_grad():
        x = torch.zeros(shape)
        net(x)
    net.train(was_training)
    for h in hs:
        h.remove()
    # The RGB networks call their first and last layers functionally.
    if isinstance(net, _RgbBase):
        total[0] += shape[2] * shape[3] * (net.head.weight.numel() + net.up.weight.numel())
    return total[0] / (shape[2] * shape[3])


class MoireRGBNet(nn.Module):
    """Screen-moire removal in colour, 3 -> 3 channels, same size, H and W multiples of 8:
    the input plus a correction from four scales (full, 1/2, 1/4, 1/8), so that it sees
    bands over about 100 pixels; most of its MACs at half resolution, where the colour
    stripes of a sub-pixel grid still resolve. ConvTransposes train as pixel shuffles (_up2)."""

    def __init__(self, f=16, g=32, h=48, q=64, shuffle=True):
        super().__init__()
        self.shuffle = shuffle
        self.head = _conv(3, f)
        self.down1 = _conv(f, g, stride=2)
        self.pre = _conv(g, g)
        self.down2 = _conv(g, h, stride=2)
        self.low = _conv(h, h)
        self.down3 = _conv(h, q, stride=2)
        self.deep = nn.ModuleList([_conv(q, q) for _ in range(2)])
        self.up3 = nn.ConvTranspose2d(q, h, 2, stride=2)
        self.up2 = nn.ConvTranspose2d(h, g, 2, stride=2)
        self.mid = _conv(g, g)
        self.up1 = nn.ConvTranspose2d(g, f, 2, stride=2)
        self.tail = _conv(f, 3)
        nn.init.zeros_(self.tail.weight)
        nn.init.zeros_(self.tail.bias)

    def forward(self, x):
        shuffle = self.shuffle and self.training
        f0 = F.relu(self.head(x))
        d1 = F.relu(self.pre(F.relu(self.down1(f0))))
        d2 = F.relu(self.low(F.relu(self.down2(d1))))
        d3 = F.relu(self.down3(d2))
        for m in self.deep:
            d3 = F.relu(m(d3))
        d3 = self.wide(d3)
        u2 = F.relu(_up2(self.up3, d3, shuffle) + d2)
        u1 = F.relu(self.mid(F.relu(_up2(self.up2, u2, shuffle) + d1)))
        u0 = F.relu(_up2(self.up1, u1, shuffle) + f0)
        return x + self.tail(u0)

    def wide(self, d3):
        return d3


class MoireRGBWideNet(MoireRGBNet):
    """MoireRGBNet with a residual block of two dilated 3 x 3 convolutions at 1/8 scale after
    the deep ones (64 -> w channels at dilation 2, w -> 64 at dilation 4), so that it sees
    bands over a receptive field of 170 pixels in place of 74, for 576 more MACs per pixel (w 32).
    Sizes stay those of MoireRGBNet (multiples of 8). The block's last convolution starts at
    zero: given MoireRGBNet's weights, it starts as that network."""

    new_layers = ("wide_a", "wide_b")

    def __init__(self, w=32, **kw):
        super().__init__(**kw)
        q = self.down3.out_channels
        self.wide_a = nn.Conv2d(q, w, 3, padding=2, dilation=2)
        self.wide_b = nn.Conv2d(w, q, 3, padding=4, dilation=4)
        nn.init.zeros_(self.wide_b.weight)
        nn.init.zeros_(self.wide_b.bias)

    def wide(self, d3):
        return F.relu(d3 + self.wide_b(F.relu(self.wide_a(d3))))
